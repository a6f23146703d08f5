#pragma once

#include "core/agent/ToolCatalog.h"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;

namespace tw {

class AppModel;
class ElidedLabel;
class SwitchButton;

// One tool of a server: its name and description, "Try…" (shown while the pointer is over the
// row or the button has focus) and its on/off switch. Kept while its tool's name stays.
class ToolRowView : public QWidget {
    Q_OBJECT

public:
    struct SecondLine {
        enum class Kind { none, description, note };
        Kind kind = Kind::none;
        QString text;
        bool operator==(const SecondLine&) const = default;
    };

    // What a list needs to know to give rows their heights without laying one out.
    struct Metrics {
        int nameHeight = 0;
        int detailLine = 0;     // one line of the second line
        int controlsHeight = 0; // "Try…" and the switch
        int detailInset = 0;    // the row's width less its second line's
        QFont detailFont;
        // The height of a row whose second line takes `lines` lines (0: none).
        int contentHeight(int lines) const;
    };
    static constexpr int secondLineMaxLines = 2;
    // More than two lines of any width can show: the rest of a name or a description is
    // neither laid out nor measured.
    static constexpr qsizetype shownLength = 2000;

    ToolRowView(AppModel* model, const QString& server, const ToolEntry& entry,
                QWidget* parent = nullptr);

    static Metrics metrics();
    // A name or second line as the row lays it out: at most shownLength characters.
    static QString shownText(const QString& text);

    const ToolEntry& entry() const { return m_entry; }
    void setEntry(const ToolEntry& entry);
    void setSwitchEnabled(bool enabled);

    SwitchButton* switchButton() const { return m_switch; }
    QPushButton* tryButton() const { return m_try; }
    bool isTryVisible() const;

    static SecondLine secondLine(const ToolEntry& entry);
    static QString moveText(ToolAccess access);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showEntry();
    void updateNameTip();
    void updateTryOpacity();
    void tryTool();
    void flip(bool on);

    AppModel* m_model;
    QString m_server;
    ToolEntry m_entry;
    ElidedLabel* m_name; // cut in the middle when long, whole in its tooltip
    ElidedLabel* m_detail;
    QPushButton* m_try;
    QGraphicsOpacityEffect* m_tryOpacity;
    SwitchButton* m_switch;
    bool m_hovered = false;
};

} // namespace tw
