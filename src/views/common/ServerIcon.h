#pragma once

#include "core/config/BridgeConfig.h"

#include <QWidget>
#include <optional>

namespace tw {

// The icon of the application a server belongs to, or else the server's symbol in the
// secondary colour, centred in a square of `side` pixels.
class ServerIcon : public QWidget {
    Q_OBJECT

public:
    ServerIcon(const QString& name, const std::optional<ServerConfig>& server, int side,
               QWidget* parent = nullptr);

    void setServer(const QString& name, const std::optional<ServerConfig>& server);

    // For views that paint rows themselves (list delegates). `symbolColor` inks the symbol
    // drawn when the server's application has no icon: secondary text, or a selected row's.
    static void paint(QPainter* painter, const QRect& rect, const QString& name,
                      const ServerConfig* server, const QColor& symbolColor);

    QSize sizeHint() const override { return {m_side, m_side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    std::optional<ServerConfig> m_server;
    int m_side;
};

} // namespace tw
