#pragma once

#include "core/config/BridgeConfig.h"
#include "core/config/ConfigStore.h"
#include "model/ModelField.h"
#include "model/ModelTypes.h"
#include "views/common/PendingQuestion.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <optional>

class QHBoxLayout;
class QListView;
class QMenu;
class QModelIndex;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;

namespace tw {

class AppModel;
class BannerStack;
class ConnectionBadge;
class SidebarModel;
class WindowActions;

// The main screen once signed in: the sidebar with the draft's servers, Activity and the
// connection badge; the detail column with its toolbar row, the banners and the selected
// server, the activity list or an empty state. It presents the add-server and tool sheets
// the model asks for and confirms saving and removing. Its only own state is the server
// whose removal is being confirmed.
class MainView : public QWidget {
    Q_OBJECT

public:
    enum class Detail { activity, server, selectServer, noServers, fileInvalid };

    // ---- Rules ------------------------------------------------------------------------------
    static bool canAddServer(const ConfigLoadResult& loadState, const BridgeConfig& draft);
    static Detail detail(const std::optional<SidebarItem>& selection, const BridgeConfig& draft,
                         const ConfigLoadResult& loadState);
    static bool showsSaveButtons(bool isDirty, const ConfigLoadResult& loadState);
    static QString saveMessage(std::optional<int> secondsSinceLastCall);
    static QString removalTitle(const QString& name);
    // The server detail's identity: a new one means a new detail with fresh state.
    static QString detailIdentity(const QString& name, int draftGeneration);
    static QString composeTitle(const QString& title, const QString& subtitle);

    // `windows` opens the settings window from the banners; without it that does nothing.
    explicit MainView(AppModel& model, WindowActions* windows = nullptr, QWidget* parent = nullptr);

    // ---- Parts, for tests and screens -------------------------------------------------------
    QListView* sidebar() const { return m_sidebar; }
    SidebarModel* sidebarModel() const { return m_sidebarModel; }
    ConnectionBadge* badge() const { return m_badge; }
    BannerStack* bannerStack() const { return m_banners; }
    QToolButton* addServerButton() const { return m_addServer; }
    QPushButton* revertButton() const { return m_revert; }
    QPushButton* saveButton() const { return m_save; }
    // The shown content's actions ("Refresh Tools" of a server), before Revert and Save.
    QToolBar* contentToolBar() const { return m_contentTools; }
    // The detail content on show and what it stands for ("activity", "server:<identity>",
    // "selectServer", "noServers").
    QWidget* content() const { return m_content; }
    const QString& contentKey() const { return m_contentKey; }
    QDialog* addServerSheet() const { return m_addServerSheet.dialog(); }
    QDialog* tryToolSheet() const { return m_tryToolSheet.dialog(); }
    QMessageBox* saveConfirmation() const {
        return qobject_cast<QMessageBox*>(m_saveConfirmation.dialog());
    }
    QMessageBox* removalConfirmation() const {
        return qobject_cast<QMessageBox*>(m_removalConfirmation.dialog());
    }
    const std::optional<QString>& confirmingRemoval() const { return m_confirmingRemoval; }
    // The row's "Remove…" and the server detail's remove action.
    void confirmRemoval(const QString& name);
    // The context menu of a sidebar row; null for rows without one.
    QMenu* rowMenu(const QModelIndex& index);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildSidebar();
    QWidget* buildDetailColumn();
    void onModelChanged(ModelField field);
    void updateCommands();
    void showSelection();
    void selectFromSidebar();
    void updateContent();
    void addContentTools(const QList<QAction*>& actions);
    void dropContent();
    QWidget* buildContent(Detail shown);
    QWidget* serverDetail(const QString& name);
    QWidget* emptyState(Detail shown);
    QWidget* invalidFileState();
    void updateWindowTitle();
    QDialog* openAddServer(const PendingQuestion::Answer& answer);
    QDialog* openTryTool(const PendingQuestion::Answer& answer);
    QDialog* openSaveConfirmation(const PendingQuestion::Answer& answer);
    QDialog* openRemovalConfirmation(const PendingQuestion::Answer& answer);
    void presentSaveConfirmation();
    void refreshSaveMessage();

    AppModel& m_model;
    WindowActions* m_windows;
    QSplitter* m_splitter = nullptr;
    QListView* m_sidebar = nullptr;
    SidebarModel* m_sidebarModel = nullptr;
    ConnectionBadge* m_badge = nullptr;
    QToolButton* m_addServer = nullptr;
    QHBoxLayout* m_sidebarToolbar = nullptr;
    QHBoxLayout* m_toolbar = nullptr;
    QToolBar* m_contentTools = nullptr;
    QPushButton* m_revert = nullptr;
    QPushButton* m_save = nullptr;
    BannerStack* m_banners = nullptr;
    QVBoxLayout* m_contentArea = nullptr;
    QWidget* m_content = nullptr;
    QString m_contentKey;
    QTimer m_saveMessageTimer;
    std::optional<QString> m_confirmingRemoval;
    bool m_showingSelection = false;
    // Sheets and questions closing with the view leave the model's flags as they are.
    PendingQuestion m_addServerSheet;
    PendingQuestion m_tryToolSheet;
    PendingQuestion m_saveConfirmation;
    PendingQuestion m_removalConfirmation;
};

} // namespace tw
