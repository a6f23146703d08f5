#pragma once

#include "views/common/Appearance.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;

namespace tw {

// One banner at the top of the main window's detail column: a tinted symbol, a title, an
// optional explanation and technical detail, a row of small buttons, and a divider below.
class Banner : public QWidget {
    Q_OBJECT

public:
    // What a button does; the stack that shows the banner performs it.
    enum class Action {
        revealConfig,
        reloadConfig,
        checkAgain,
        stopOtherAgent,
        openSettings,
        copyUninstallCommand,
        retryRegistration,
        resume,
        replaceConfig,
    };

    struct Button {
        QString text;
        Action action;
        bool operator==(const Button&) const = default;
    };

    struct Content {
        QString symbol;
        SystemColor tint = SystemColor::secondaryLabel;
        QString title;
        std::optional<QString> message;
        std::optional<QString> monospacedDetail; // selectable: a path, an error, a command
        QList<Button> buttons;
        // A file's path under the detail: one line, cut in the middle when it does not fit,
        // whole in its tooltip.
        std::optional<QString> path;
        bool operator==(const Content&) const = default;
    };

    Banner(const Content& content, std::function<void(Action)> perform, QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    QPushButton* button(const QString& text) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Content m_content;
};

} // namespace tw
