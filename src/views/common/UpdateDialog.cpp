/*
 * Turns the result of an update check into a small dialog. present() decides whether the result is
 * worth showing, the constructor takes words and buttons from the outcome, and download() hands
 * the release's address to the opener. The opener is kept by reference, so it must outlive the
 * dialog.
 */
#include "views/common/UpdateDialog.h"

#include "core/config/BuildSettings.h"
#include "views/common/SheetFrame.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tw {

namespace {

struct Wording {
    QStyle::StandardPixmap icon;
    QString headline;
    QString details;
};

// A failed check leaves the switch for the warning at the end, which also answers a value that is
// none of the enumerators.
Wording wordingFor(const UpdateCheckResult& result, const QString& currentVersion) {
    switch (result.outcome) {
    case UpdateCheckResult::Outcome::updateAvailable: {
        // Both values go into one arg() call, which fills the places in a single pass: a "%2"
        // inside the feed's version text is not replaced in turn.
        QString details = QStringLiteral("Tarn Wick %1 is available — you have %2.")
                              .arg(result.release.version, currentVersion);
        // Notes of nothing but white space add no empty paragraph.
        if (const QString notes = result.release.notes.trimmed(); !notes.isEmpty())
            details += QStringLiteral("\n\n") + notes;
        return {QStyle::SP_MessageBoxInformation,
                QStringLiteral("A new version of Tarn Wick is available."), details};
    }
    case UpdateCheckResult::Outcome::upToDate:
        return {QStyle::SP_MessageBoxInformation, QStringLiteral("You’re up to date."),
                QStringLiteral("Tarn Wick %1 is the newest version.").arg(currentVersion)};
    case UpdateCheckResult::Outcome::failed:
        break;
    }
    return {QStyle::SP_MessageBoxWarning, QStringLiteral("Tarn Wick could not check for updates."),
            result.error};
}

// Feed texts come from outside: shown as they are, never as rich text.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The default, Qt::AutoText, would render a text that looks like markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

UpdateDialog::UpdateDialog(const UpdateCheckResult& result, const QString& currentVersion,
                           UrlOpener& opener, QWidget* parent)
    : QDialog(parent)
    , m_opener(opener)
    , m_url(result.release.url) {
    setWindowTitle(QStringLiteral("Software Update"));
    SheetFrame::frameAsChild(this);
    const Wording wording = wordingFor(result, currentVersion);

    auto* icon = new QLabel(this);
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(wording.icon, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);

    m_headline = plainLabel(wording.headline, this);
    QFont bold = m_headline->font();
    bold.setBold(true);
    m_headline->setFont(bold);
    m_details = plainLabel(wording.details, this);
    m_details->setMinimumWidth(360);

    auto* buttons = new QDialogButtonBox(this);
    if (result.outcome == UpdateCheckResult::Outcome::updateAvailable) {
        m_download = buttons->addButton(QStringLiteral("Download…"), QDialogButtonBox::AcceptRole);
        m_close = buttons->addButton(QStringLiteral("Not Now"), QDialogButtonBox::RejectRole);
        m_download->setDefault(true);
        // The button box's accepted signal is not connected, so the accept role alone closes
        // nothing: download() decides whether the dialog may close.
        connect(m_download, &QPushButton::clicked, this, &UpdateDialog::download);
    } else {
        m_close = buttons->addButton(QDialogButtonBox::Ok);
        m_close->setDefault(true);
    }
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* texts = new QVBoxLayout;
    texts->addWidget(m_headline);
    texts->addWidget(m_details);
    texts->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(icon);
    body->addSpacing(style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing) * 2);
    body->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body);
    layout->addSpacing(style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing));
    layout->addWidget(buttons);
    // The dialog follows its size hint and the user cannot resize it; when download() puts another
    // text in the details, the dialog takes the size that text needs.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString UpdateDialog::headline() const {
    return m_headline->text();
}

QString UpdateDialog::details() const {
    return m_details->text();
}

// Closes the dialog only when the opener reports success. Otherwise the explanation replaces the
// details, release notes included, and the button stays usable for another try.
void UpdateDialog::download() {
    if (m_opener.open(m_url)) {
        accept();
        return;
    }
    // Stay open, so the user still has the address.
    m_details->setText(QStringLiteral("The browser could not be opened. Set a default web "
                                      "browser, then try again, or open %1 yourself.")
                           .arg(m_url.toString()));
}

UpdateDialog* UpdateDialog::present(const UpdateCheckResult& result, bool userInitiated,
                                    UrlOpener& opener, QWidget* parent) {
    // Only a check the user asked for reports that nothing is new or that it failed.
    if (!userInitiated && result.outcome != UpdateCheckResult::Outcome::updateAvailable)
        return nullptr;
    auto* dialog =
        new UpdateDialog(result, QString::fromUtf8(BuildSettings::version), opener, parent);
    // The dialog is shown without blocking and deletes itself once closed, so a caller must not
    // use the returned pointer after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

} // namespace tw
