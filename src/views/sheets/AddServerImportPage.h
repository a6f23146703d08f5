#pragma once

#include "core/discovery/ServerDiscovery.h"
#include "model/AppModel.h"
#include "views/sheets/AddServerState.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QPushButton;
class QCheckBox;
class QVBoxLayout;

namespace tw {

class FormSection;

// The add-server sheet's page that lists the servers other applications on this computer run
// and imports the ticked ones into the draft.
class AddServerImportPage : public QWidget {
    Q_OBJECT

public:
    enum class Content { looking, nothingFound, list };

    AddServerImportPage(AppModel& model, AddServerState* state, QWidget* parent = nullptr);

    // How many more servers the draft takes; never below 0.
    static int remaining(qsizetype draftSize);
    // The found servers whose proposed names are ticked, in the result's order.
    static QList<DiscoveredServer> chosen(const std::optional<DiscoveryResult>& discovery,
                                          const QSet<QString>& selected);
    static bool canAdd(qsizetype chosen, int remaining);
    static QString addLabel(qsizetype chosen);
    // "Choose up to <n> more." when more are ticked than fit, else empty.
    static QString limitNote(qsizetype chosen, int remaining);
    static Content content(const std::optional<DiscoveryResult>& discovery);
    static QString nothingFoundDescription(qint64 alreadyAdded);
    static QString unreadableText(const QList<DiscoverySource>& unreadable);

    static inline const QString lookingText =
        QStringLiteral("Looking in Claude, Cursor and other apps…");

    QPushButton* addButton() const { return m_add; }
    QPushButton* manualButton() const { return m_manual; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* limitLabel() const { return m_limit; }
    Content shownContent() const { return m_shown; }
    QWidget* contentWidget() const { return m_current; }
    QPushButton* clearSelectionButton() const { return m_clearSelection; }
    QCheckBox* checkBox(const QString& proposedName) const { return m_checks.value(proposedName); }

Q_SIGNALS:
    void manualRequested();
    void closeRequested();

private:
    void rebuildContent();
    QWidget* buildLooking();
    QWidget* buildNothingFound(const DiscoveryResult& result);
    QWidget* buildList(const DiscoveryResult& result);
    QWidget* foundRow(const DiscoveredServer& server);
    void setTicked(const QString& name, bool ticked);
    void updateFooter();
    void add();

    AppModel& m_model;
    AddServerState* m_state;
    QVBoxLayout* m_contentArea;
    QWidget* m_current = nullptr;
    Content m_shown = Content::looking;
    QMap<QString, QCheckBox*> m_checks; // by proposed name
    QPushButton* m_clearSelection = nullptr;
    QPushButton* m_manual;
    QLabel* m_limit;
    QPushButton* m_cancel;
    QPushButton* m_add;
};

} // namespace tw
