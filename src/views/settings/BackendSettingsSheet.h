#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tw {

class AppModel;
class ErrorLine;
struct BridgeConfig;

// The choice of relay backend: the hosted service or a self-hosted deployment given by its
// two addresses. A window-modal sheet over its parent; each presentation starts afresh from
// the configuration in use and closes after a save that worked.
class BackendSettingsSheet : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 480;

    // What the sheet starts from.
    struct Choice {
        bool selfHosted = false;
        QString address;
        QString connection;
        bool operator==(const Choice&) const = default;
    };

    BackendSettingsSheet(AppModel& model, QWidget* parent);

    static Choice prefill(const BridgeConfig& config);
    // The two addresses a save hands to the model.
    static std::pair<QString, QString> addresses(const Choice& choice);

    QComboBox* hostingPicker() const { return m_hosting; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* connectionField() const { return m_connection; }
    QPushButton* saveButton() const { return m_save; }

protected:
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    Choice choice() const;
    void apply(const Choice& choice);
    void save();
    void showSelfHostedFields();
    void showModelState();

    AppModel& m_model;
    QComboBox* m_hosting;
    QFormLayout* m_form = nullptr;
    QLineEdit* m_address;
    QLineEdit* m_connection;
    QLabel* m_deploymentNote;
    QLabel* m_carryOver;
    ErrorLine* m_error;
    QPushButton* m_save;
};

} // namespace tw
