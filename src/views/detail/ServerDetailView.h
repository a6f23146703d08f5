#pragma once

#include "core/account/AccountValues.h"
#include "core/agent/ToolCatalog.h"
#include "core/base/Clock.h"
#include "core/config/BridgeConfig.h"
#include "core/config/ConfigStore.h"
#include "model/ModelField.h"
#include "model/ModelTypes.h"
#include "views/common/Confirmation.h"
#include "views/common/GroupedForm.h"
#include "views/common/LimitedLineEdit.h"
#include "views/common/PendingQuestion.h"

#include <QMessageBox>
#include <QTimeZone>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class AppModel;
class ElidedLabel;
class KeyValueEditor;
class StatusIndicator;
class SwitchButton;
class SymbolView;
class ToolsSections;
class TransportFields;

// One server of the configuration: its connector URL, state and switch, its tools and, in a
// collapsible section, its configuration. Edits go into the draft entry of that name; nothing
// is saved here. The host builds a new pane for another server or a new draft generation, so
// the pane's own state (Copied, the last opened app, the section's folding) starts afresh;
// only the place on the page is handed on (keepPlace).
class ServerDetailView : public GroupedForm {
    Q_OBJECT

public:
    // `clock` gives the "now" of relative times; the host passes the model's.
    ServerDetailView(AppModel* model, const QString& name,
                     const Clock& clock = SystemClock::shared(), QWidget* parent = nullptr);

    const QString& name() const { return m_name; }
    // "Refresh Tools", for the host's toolbar.
    QList<QAction*> toolbarActions() const;
    // The window's title and subtitle while this pane is shown; see titlesChanged.
    QString title() const;
    QString subtitle() const;
    bool isConfigurationExpanded() const;
    // A pane built anew for the same server (after a save or a revert) opens where the person
    // was: at `place` as soon as the page is that long, unless they scroll first.
    void keepPlace(int place);
    // Ends the open questions as their Cancel does, clearing what the model has pending.
    void dismissQuestions();
    void setCopiedResetDelay(std::chrono::milliseconds delay) { m_copiedResetDelay = delay; }

    // ---- Rules ------------------------------------------------------------------------------
    // `runner`: the package runner that runs the server, which may first have to fetch it.
    static QString statusText(const ServerRunState& state, const ToolGroups& groups, bool inspected,
                              bool paused, const std::optional<QString>& runner = std::nullopt);
    static QString connectHint(std::optional<ConnectorApp> opened,
                               const std::optional<AccountIdentity>& identity);
    static bool isExpanded(std::optional<bool> choice, const ServerRunState& state, bool inspected);
    // Editing controls do not react while the configuration file is invalid.
    static bool isReadOnly(const ConfigLoadResult& loadState);
    static Confirmation::Question writeToolQuestion(const PendingWriteTool& pending);
    // `offNote`: why tools of the group stay off (the list's limit, names the file refuses).
    static Confirmation::Question bulkWriteQuestion(const PendingBulkWrite& pending,
                                                    const QString& offNote = {});
    // The names in full up to this many; beyond it the first ones and how many more.
    static constexpr qsizetype bulkNamesShown = 20;
    static QString bulkWriteMessage(const PendingBulkWrite& pending, const QString& offNote = {});
    static QString configurationFooter();

    // ---- Parts, for tests and screens -------------------------------------------------------
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* addToClaudeButton() const { return m_addToClaude; }
    QPushButton* addToChatGPTButton() const { return m_addToChatGPT; }
    ElidedLabel* urlLabel() const { return m_url; }
    QLabel* usageLabel() const { return m_usage; }
    QLabel* noURLLabel() const { return m_noURL; }
    FormSection* connectSection() const { return m_connect; }
    ElidedLabel* statusLabel() const { return m_statusText; }
    StatusIndicator* statusIndicator() const { return m_indicator; }
    SwitchButton* enabledSwitch() const { return m_enabled; }
    QPushButton* disclosureButton() const { return m_disclosure; }
    ElidedLabel* summaryLabel() const { return m_summary; }
    QLineEdit* titleField() const { return m_title; }
    TransportFields* transportFields() const { return m_transport; }
    KeyValueEditor* keyValueEditor() const { return m_keyValues; }
    QPushButton* removeButton() const { return m_remove; }
    FormSection* configurationSection() const { return m_configuration; }
    ToolsSections* toolsSections() const { return m_tools; }
    QAction* refreshAction() const { return m_refresh; }
    QMessageBox* writeToolAlert() const {
        return qobject_cast<QMessageBox*>(m_writeQuestion.dialog());
    }
    QMessageBox* bulkWriteAlert() const {
        return qobject_cast<QMessageBox*>(m_bulkQuestion.dialog());
    }

    // As the Activity list takes its rows.
    static constexpr std::chrono::milliseconds usageBatchInterval{250};

protected:
    void showEvent(QShowEvent* event) override;

Q_SIGNALS:
    // "Remove Server…": the host asks before it removes anything.
    void removeRequested();
    void titlesChanged();

private:
    ServerConfig entry() const;
    void write(const ServerConfig& entry);
    void buildConnect();
    void buildStatus();
    void buildConfiguration();
    void placeKeyValueEditor(bool remote);

    void onModelChanged(ModelField field);
    void refresh();
    void refreshRunState();
    void refreshTimes();
    void callsArrived();
    void refreshUsage();
    void refreshConnect();
    void refreshStatus(const ServerRunState& state, const ToolGroups& groups);
    void refreshConfiguration(const ServerRunState& state);
    void refreshAlerts();
    struct PendingAlert {
        std::function<QString()> currentID; // empty while nothing is pending
        std::function<Confirmation::Question()> question;
        std::function<void()> confirm;
        std::function<void()> clear;
    };
    PendingAlert pendingWriteTool();
    PendingAlert pendingBulkWrite();
    QString bulkOffNote(const PendingBulkWrite& pending) const;
    PendingQuestion alertFor(PendingAlert pending);
    void refreshCopy();

    void copyURL();
    void openConnector(ConnectorApp app);
    void toggleConfiguration();

    AppModel* m_model;
    QString m_name;
    const Clock& m_clock;
    QTimeZone m_zone; // reading the system's costs a file read; read once per pane

    // Presentation state.
    bool m_copied = false;
    std::optional<ConnectorApp> m_openedConnector;
    std::optional<bool> m_configurationExpanded;
    std::chrono::milliseconds m_copiedResetDelay{1500};
    int m_keptPlace = -1;
    QString m_shownTitle;
    QString m_shownSubtitle;
    ServerRunState m_shownState = ServerRunState::unknown();
    bool m_shownPaused = false;
    QTimer m_usageBatch;
    bool m_usageBehind = false; // calls came while the pane was not shown

    FormSection* m_connect = nullptr;
    QList<QWidget*> m_urlRows;
    QWidget* m_noURLRow = nullptr;
    ElidedLabel* m_url = nullptr;
    QPushButton* m_copy = nullptr;
    QPushButton* m_addToClaude = nullptr;
    QPushButton* m_addToChatGPT = nullptr;
    QLabel* m_usage = nullptr;
    QLabel* m_noURL = nullptr;

    StatusIndicator* m_indicator = nullptr;
    ElidedLabel* m_statusText = nullptr;
    SwitchButton* m_enabled = nullptr;

    ToolsSections* m_tools = nullptr;

    FormSection* m_configuration = nullptr;
    QPushButton* m_disclosure = nullptr;
    ElidedLabel* m_summary = nullptr;
    SymbolView* m_chevron = nullptr;
    QWidget* m_titleRow = nullptr;
    LimitedLineEdit* m_title = nullptr;
    TransportFields* m_transport = nullptr;
    QWidget* m_keyValueRow = nullptr;
    QWidget* m_keyValueHolder = nullptr;
    KeyValueEditor* m_keyValues = nullptr;
    bool m_keyValuesRemote = false;
    QWidget* m_removeRow = nullptr;
    QPushButton* m_remove = nullptr;

    QAction* m_refresh = nullptr;
    // They go with the pane and leave the model as it is; a host that replaces the pane ends
    // them first (dismissQuestions).
    PendingQuestion m_writeQuestion;
    PendingQuestion m_bulkQuestion;
};

} // namespace tw
