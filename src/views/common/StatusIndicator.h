#pragma once

#include "model/ModelTypes.h"
#include "views/common/Appearance.h"

#include <QWidget>

namespace tw {

// A server's run state as one small coloured glyph ("Off" as a word), with the state's name as
// its tooltip and accessible name. The message of a down server is not shown here.
class StatusIndicator : public QWidget {
    Q_OBJECT

public:
    // How a state looks; `symbol` is empty for the word "Off".
    struct Look {
        QString symbol;
        SystemColor color = SystemColor::secondaryLabel;
        qreal points = 8; // the symbol's size in design points
        QString text;
    };

    explicit StatusIndicator(const ServerRunState& state = ServerRunState::unknown(),
                             QWidget* parent = nullptr);

    const ServerRunState& state() const { return m_state; }
    void setState(const ServerRunState& state);

    static Look look(const ServerRunState& state);
    static QString text(const ServerRunState& state) { return look(state).text; }
    // For views that paint rows themselves (list delegates): the same glyph in `rect`.
    static void paint(QPainter* painter, const QRect& rect, const ServerRunState& state,
                      const QPalette& palette);
    // In one ink in place of the state's colour: on a selected row, the selection's text
    // colour, since green or grey would barely show on the accent.
    static void paint(QPainter* painter, const QRect& rect, const ServerRunState& state,
                      const QColor& ink);
    static QSize sizeFor(const ServerRunState& state);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ServerRunState m_state;
};

} // namespace tw
