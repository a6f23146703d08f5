/*
 * Lays out one computer's row from values read once: the constructor turns the record and the
 * given time into fixed labels, so a new state or a later time needs a new row. What can change
 * afterwards is the failure line, which is built hidden and driven by setRemovalFailure. The
 * button just runs the callback it was given; the row removes nothing itself and learns of a
 * failure from outside.
 */
#include "views/settings/MachineRow.h"

#include "views/common/ApplicationStyle.h"
#include "views/common/Presentation.h"
#include "views/common/RelativeTime.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"
#include "views/settings/ErrorLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

// The capsule behind "This Computer".
class Badge final : public QLabel {
public:
    explicit Badge(QWidget* parent)
        : QLabel(QStringLiteral("This Computer"), parent) {
        ViewStyle::setTextStyle(this, TextStyle::caption);
        setContentsMargins(Spacing::item, Spacing::hairline, Spacing::item, Spacing::hairline);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The faint fill alone hardly differs from the section's box: the edge outlines it.
        painter.setPen(QPen(ApplicationStyle::edge(palette(), QPalette::Active), 1));
        painter.setBrush(Appearance::color(SystemColor::quaternaryFill, palette()));
        // A pen of width 1 is centred on its path, so the inset of half a pixel keeps the outline
        // inside the widget. A label of 100 by 20 gives a box of 99 by 19, and the radius of 9.5,
        // half the height, makes the ends fully round.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
        // The label's own painting opens another painter on this widget, and Qt allows one at a
        // time, so this one has to end first. The text then lands on top of the capsule.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

MachineRow::MachineRow(const AccountMachine& machine, bool isThisMac, std::function<void()> remove,
                       const QDateTime& now, QWidget* parent)
    : QWidget(parent)
    , m_label(new QWidget(this))
    , m_remove(new QPushButton(QStringLiteral("Remove…"), this)) {
    auto* icon = new SymbolView(Presentation::machineSymbol(machine.machine),
                                SystemColor::secondaryLabel, 0, m_label);
    ViewStyle::keepStyled(icon, QStringLiteral("symbol"), [](QWidget* widget) {
        // The symbol is one and a half times the font height. Multiplying before dividing keeps
        // the integer result close: a height of 17 gives 25, where 3 / 2 taken first would give
        // 17.
        static_cast<SymbolView*>(widget)->setSide(widget->fontMetrics().height() * 3 / 2);
    });

    QLabel* name = ViewStyle::plainLabel(machine.machine, m_label);
    ViewStyle::setTextStyle(name, TextStyle::body);
    auto* firstLine = new QHBoxLayout;
    firstLine->setSpacing(Spacing::item);
    firstLine->addWidget(name, 0, Qt::AlignVCenter);
    if (isThisMac) {
        m_badge = new Badge(m_label);
        firstLine->addWidget(m_badge, 0, Qt::AlignVCenter);
    }
    firstLine->addStretch();

    QLabel* detailLine = ViewStyle::plainLabel(detail(machine, now), m_label);
    ViewStyle::setTextStyle(detailLine, TextStyle::subheadline);
    ViewStyle::setForeground(detailLine, SystemColor::secondaryLabel);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(Spacing::hairline);
    lines->addLayout(firstLine);
    lines->addWidget(detailLine);
    m_failure = new ErrorLine(m_label);
    m_failure->hide();
    lines->addWidget(m_failure);

    auto* labelLayout = new QHBoxLayout(m_label);
    labelLayout->setContentsMargins(0, 0, 0, 0);
    labelLayout->setSpacing(Spacing::control);
    labelLayout->addWidget(icon, 0, Qt::AlignVCenter);
    labelLayout->addLayout(lines, 1);
    // Plain text: the version comes from the relay.
    const QString tip = tooltip(machine);
    ViewStyle::setWrappedToolTip(m_label, tip);

    ViewStyle::styleButton(m_remove, ButtonKind::standard);
    // Heard apart from its row, the button says which computer it removes.
    m_remove->setAccessibleName(QStringLiteral("Remove ") + machine.machine + u'…');
    // The callback is called without a check, so the row must be given one that is not empty.
    connect(m_remove, &QPushButton::clicked, this, [remove = std::move(remove)] { remove(); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Spacing::wide);
    row->addWidget(m_label, 1);
    row->addWidget(m_remove, 0, Qt::AlignVCenter);
}

void MachineRow::setRemovalFailure(const QString& text) {
    m_failure->setText(text);
    m_failure->setVisible(!text.isEmpty());
}

QString MachineRow::removalFailure() const {
    // isHidden looks at the line's own state. isVisible would also be false while the row or its
    // window is not on screen, and a failure already set would then read as empty.
    return m_failure->isHidden() ? QString() : m_failure->text();
}

QString MachineRow::detail(const AccountMachine& machine, const QDateTime& now) {
    QString state;
    // An unknown connection counts as not connected, and lastSeen matters only then. A missing
    // server list counts as zero, so a record with none of the three gives "Not connected · 0
    // servers".
    if (machine.connected.value_or(false))
        state = QStringLiteral("Connected");
    else if (!machine.lastSeen)
        state = QStringLiteral("Not connected");
    else
        state = QStringLiteral("Last seen ") + relativeTime(*machine.lastSeen, now);
    const qsizetype servers = machine.servers ? machine.servers->size() : 0;
    const QString count =
        servers == 1 ? QStringLiteral("1 server") : QStringLiteral("%1 servers").arg(servers);
    return state + QStringLiteral(" · ") + count;
}

QString MachineRow::tooltip(const AccountMachine& machine) {
    if (!machine.agentVersion)
        return {};
    return QStringLiteral("Version ") + *machine.agentVersion;
}

} // namespace tw
