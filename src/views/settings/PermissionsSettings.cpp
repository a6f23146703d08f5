/*
 * Shows which permissions the enabled servers are known to need, with a button to the settings
 * page where one can be opened. The static method sections sorts the servers by what the catalog
 * answers and touches no widgets; rebuild turns that result into form sections. It records them in
 * m_sections so that its next run can take them away, and it runs at construction and whenever the
 * configuration on show changes.
 */
#include "views/settings/PermissionsSettings.h"

#include "model/AppModel.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tw {

namespace {

QString displayName(const QString& name, const ServerConfig& server) {
    return server.title.value_or(name);
}

QLabel* secondaryText(const QString& text, QWidget* parent) {
    QLabel* label = ViewStyle::plainLabel(text, parent);
    label->setWordWrap(true);
    ViewStyle::setForeground(label, SystemColor::secondaryLabel);
    return label;
}

} // namespace

PermissionsSettings::PermissionsSettings(AppModel& model, QWidget* parent, Catalog catalog)
    : GroupedForm(parent)
    , m_model(model)
    , m_catalog(std::move(catalog)) {
    connect(&model, &AppModel::changed, this, [this](AppModel::Field field) {
        // rebuild prefers the saved configuration, so a change to the draft matters only while
        // nothing is saved.
        if (field == AppModel::Field::saved ||
            (field == AppModel::Field::draft && !m_model.saved()))
            rebuild();
    });
    rebuild();
}

PermissionsSettings::Sections PermissionsSettings::sections(const BridgeConfig& config,
                                                            const Catalog& catalog) {
    Sections sections;
    // The first enabled server clears this flag, so a configuration whose servers are all disabled
    // counts as empty, just like one without servers.
    sections.empty = true;
    for (const QString& name : config.serverNamesByTitle()) {
        const ServerConfig& server = config.servers[name];
        if (!server.isEnabled())
            continue;
        sections.empty = false;
        if (auto known = catalog(server))
            sections.known.append({name, displayName(name, server), *known});
        else
            sections.others.append({name, displayName(name, server)});
    }
    return sections;
}

bool PermissionsSettings::canOpen(const QUrl& url) {
    // A relative link can be a valid URL yet has no scheme, so it is refused. QUrl keeps schemes
    // in lower case, so one comparison covers every spelling of the macOS settings scheme.
    return url.isValid() && !url.scheme().isEmpty() &&
           url.scheme() != QStringLiteral("x-apple.systempreferences");
}

void PermissionsSettings::rebuild() {
    for (FormSection* section : std::as_const(m_sections)) {
        // deleteLater takes effect once control is back in the event loop. Until then the old
        // sections would stand beside the new ones if they were not hidden.
        section->hide();
        section->deleteLater();
    }
    m_sections.clear();

    const Sections shown =
        sections(m_model.saved() ? *m_model.saved() : m_model.draft(), m_catalog);
    // When this flag is set both lists are empty too, so the note is the form's only section.
    if (shown.empty) {
        FormSection* section = addSection();
        section->addRow(secondaryText(emptyText, section));
        m_sections.append(section);
    }
    for (const KnownEntry& entry : shown.known) {
        FormSection* section = addSection(entry.heading);
        for (const PermissionRequirement& requirement : entry.known.requirements) {
            auto* label = new QWidget(section);
            auto* lines = new QVBoxLayout(label);
            lines->setContentsMargins(0, 0, 0, 0);
            lines->setSpacing(Spacing::hairline);
            lines->addWidget(ViewStyle::plainLabel(requirement.title, label));
            QLabel* why = secondaryText(requirement.why, label);
            ViewStyle::setTextStyle(why, TextStyle::subheadline);
            lines->addWidget(why);

            auto* row = new QWidget(section);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(Spacing::wide);
            line->addWidget(label, 1);
            // A button that could open nothing here is left out; the title and reason stay.
            const QString link = requirement.settingsURL;
            if (canOpen(QUrl(link, QUrl::StrictMode))) {
                auto* open = new QPushButton(QStringLiteral("Open Settings…"), row);
                ViewStyle::styleButton(open, ButtonKind::standard);
                // The link is captured by value, because the requirement it came from belongs to a
                // local that is gone by the time of a click.
                connect(open, &QPushButton::clicked, this, [this, link] { openSettings(link); });
                line->addWidget(open, 0, Qt::AlignVCenter);
            }
            section->addRow(row);
        }
        m_sections.append(section);
    }
    if (!shown.others.isEmpty()) {
        FormSection* section = addSection(QStringLiteral("Other Servers"));
        for (const Other& other : shown.others) {
            QLabel* none = secondaryText(QStringLiteral("No known requirements"), section);
            // secondaryText turns wrapping on; this short value is kept on one line beside its
            // server's name.
            none->setWordWrap(false);
            section->addRow(other.label, none);
        }
        section->setFooter(othersFooter);
        m_sections.append(section);
    }
}

void PermissionsSettings::openSettings(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (!canOpen(url))
        return;
    // The model may have no opener, and a click then does nothing.
    if (UrlOpener* opener = m_model.urlOpener())
        opener->open(url);
}

} // namespace tw
