#pragma once

#include "core/update/UpdateFeed.h"
#include "platform/UrlOpener.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tw {

// Tells the user what an update check found. A newer version offers "Download…", which
// opens its page in the browser; nothing is downloaded or installed here.
class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(const UpdateCheckResult& result, const QString& currentVersion, UrlOpener& opener,
                 QWidget* parent = nullptr);

    // Shows the dialog for a check's result, brought to the front, and answers it. A daily
    // check that found nothing new, or failed, shows nothing (null).
    static UpdateDialog* present(const UpdateCheckResult& result, bool userInitiated,
                                 UrlOpener& opener, QWidget* parent = nullptr);

    QString headline() const;
    QString details() const;
    // Present only for a newer version.
    QPushButton* downloadButton() const { return m_download; }
    // "Not Now" beside "Download…", otherwise "OK".
    QPushButton* closeButton() const { return m_close; }

private:
    void download();

    UrlOpener& m_opener;
    QUrl m_url;
    QLabel* m_headline = nullptr;
    QLabel* m_details = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_close = nullptr;
};

} // namespace tw
