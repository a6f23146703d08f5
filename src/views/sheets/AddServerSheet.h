#pragma once

#include "core/config/BridgeConfig.h"
#include "model/AppModel.h"
#include "views/sheets/AddServerState.h"

#include <QDialog>
#include <optional>

class QLabel;
class QStackedLayout;

namespace tw {

class AddServerImportPage;
class AddServerManualForm;

// The sheet in which servers are added to the draft: found in other applications, or typed
// in by hand. Window-modal over its host, fixed in size, deleted when it closes.
class AddServerSheet : public QDialog {
    Q_OBJECT

public:
    // `opensOnImport` chooses the first page; the entry and the name start the manual form.
    AddServerSheet(AppModel& model, QWidget* host, bool opensOnImport,
                   const ServerConfig& server = ServerConfig(),
                   const std::optional<QString>& name = std::nullopt);

    static QString headerText(bool showingFound);

    const AddServerState& state() const { return m_state; }
    AddServerImportPage* importPage() const { return m_import; }
    AddServerManualForm* manualForm() const { return m_manual; }
    QLabel* header() const { return m_header; }

    void showImportPage();
    void showManualForm();

protected:
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void showPage();
    void look();

    AppModel& m_model;
    AddServerState m_state;
    QLabel* m_header;
    QStackedLayout* m_pages;
    AddServerImportPage* m_import;
    AddServerManualForm* m_manual;
};

} // namespace tw
