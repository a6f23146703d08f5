#include "views/detail/ToolList.h"

#include "views/common/Accessibility.h"
#include "views/common/Appearance.h"
#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace tw {

namespace {

// As a row of a form section: its margins and its least height.
int rowMinimumHeight() {
    return qRound(ViewStyle::scaled(32));
}

} // namespace

ToolList::ToolList(QScrollArea* form, RowSource rows, RowRelease release, QWidget* parent)
    : QWidget(parent)
    , m_viewport(form->viewport())
    , m_rows(std::move(rows))
    , m_release(std::move(release)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Only the rows near the view are made: the group says how many tools it has.
    Accessibility::setRole(this, QAccessible::Grouping);
    // Scrolling, a wider window and a page that grows above the list all change which rows
    // are in view.
    connect(form->verticalScrollBar(), &QScrollBar::valueChanged, this, &ToolList::placeRows);
    connect(form->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ToolList::placeRows);
    m_viewport->installEventFilter(this);
}

QString ToolList::countText(qsizetype count) {
    return count == 1 ? QStringLiteral("1 tool") : QStringLiteral("%1 tools").arg(count);
}

void ToolList::setEntries(const QList<ToolEntry>& entries) {
    if (entries == m_entries)
        return;
    m_entries = entries;
    setAccessibleDescription(countText(entries.size()));
    m_index.clear();
    m_index.reserve(entries.size());
    m_oneLine.clear();
    m_oneLine.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        m_index.insert(entries[i].name, i);
        m_oneLine.append(oneLineWidth(entries[i]));
    }
    m_topsWidth = -1;
    updateGeometry();
    placeRows();
    update();
}

const ToolRowView::Metrics& ToolList::metrics() const {
    if (!m_metrics)
        m_metrics = ToolRowView::metrics();
    return *m_metrics;
}

// Shaping thousands of descriptions would cost more than the rows in view: the width of an
// ASCII line is taken from its characters' advances, and shaped only where that sum comes
// close to the room a row has (slotHeight).
int ToolList::oneLineWidth(const ToolEntry& entry) const {
    const ToolRowView::SecondLine second = ToolRowView::secondLine(entry);
    if (second.kind == ToolRowView::SecondLine::Kind::none)
        return noSecondLine;
    const QString shown = ToolRowView::shownText(second.text);
    if (shown.contains(u'\n'))
        return manyLines;
    const std::array<int, 128>& advances = asciiAdvances();
    int width = 0;
    for (const QChar c : shown) {
        if (c.unicode() < u' ' || c.unicode() >= 0x7f)
            return measured(shown);
        width += advances[c.unicode()];
    }
    return width;
}

int ToolList::measured(const QString& text) const {
    const auto known = m_measured.constFind(text);
    if (known != m_measured.cend())
        return *known;
    const int width = QFontMetrics(metrics().detailFont).horizontalAdvance(text);
    m_measured.insert(text, width);
    return width;
}

const std::array<int, 128>& ToolList::asciiAdvances() const {
    if (!m_asciiAdvances) {
        const QFontMetrics font(metrics().detailFont);
        std::array<int, 128> advances{};
        for (char16_t c = u' '; c < 0x7f; ++c)
            advances[c] = font.horizontalAdvance(QChar(c));
        m_asciiAdvances = advances;
    }
    return *m_asciiAdvances;
}

int ToolList::secondLineLines(qsizetype index, int room) const {
    const int oneLine = m_oneLine[index];
    if (oneLine == noSecondLine)
        return 0;
    if (oneLine == manyLines)
        return ToolRowView::secondLineMaxLines;
    // Kerning moves a line by a few per cent at most; nearer than that, the line is shaped.
    const int near = room / 10;
    if (oneLine < room - near)
        return 1;
    if (oneLine > room + near)
        return ToolRowView::secondLineMaxLines;
    const QString shown = ToolRowView::shownText(ToolRowView::secondLine(m_entries[index]).text);
    return measured(shown) <= room ? 1 : ToolRowView::secondLineMaxLines;
}

int ToolList::slotHeight(qsizetype index, int width) const {
    const int lines = secondLineLines(index, width - metrics().detailInset);
    return std::max(rowMinimumHeight(), 2 * Spacing::item + metrics().contentHeight(lines));
}

const QList<int>& ToolList::tops(int width) const {
    if (width == m_topsWidth)
        return m_tops;
    m_tops.resize(m_entries.size() + 1);
    int y = 0;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        m_tops[i] = y;
        y += slotHeight(i, width);
    }
    m_tops[m_entries.size()] = y;
    m_topsWidth = width;
    return m_tops;
}

int ToolList::heightForWidth(int width) const {
    return tops(width).constLast();
}

QSize ToolList::sizeHint() const {
    const int width = std::max(this->width(), metrics().detailInset * 3);
    return {width, heightForWidth(width)};
}

QSize ToolList::minimumSizeHint() const {
    const int width = metrics().detailInset * 2;
    return {width, heightForWidth(std::max(this->width(), width))};
}

// The slot at or above `y`.
qsizetype ToolList::indexAt(int y, int width) const {
    const QList<int>& top = tops(width);
    const auto after = std::upper_bound(top.cbegin(), top.cend() - 1, y);
    return std::max<qsizetype>(0, (after - top.cbegin()) - 1);
}

QRect ToolList::slotGeometry(qsizetype index) const {
    const QList<int>& top = tops(width());
    return {0, top[index] + Spacing::item, width(),
            top[index + 1] - top[index] - 2 * Spacing::item};
}

void ToolList::place(ToolRowView* row, qsizetype index) {
    if (row->parentWidget() != this)
        row->setParent(this);
    row->setGeometry(slotGeometry(index));
    row->show();
    if (!m_placed.contains(row))
        m_placed.append(row);
}

ToolRowView* ToolList::row(const QString& name) {
    const auto index = m_index.constFind(name);
    if (index == m_index.cend())
        return nullptr;
    ToolRowView* row = m_rows(m_entries[*index]);
    place(row, *index);
    return row;
}

void ToolList::placeRows() {
    if (m_entries.isEmpty()) {
        for (const QPointer<ToolRowView>& row : std::as_const(m_placed)) {
            if (row && row->parentWidget() == this)
                row->hide(); // its tool left the list
        }
        m_placed.clear();
        return;
    }
    if (!isVisible() || !m_viewport)
        return; // placed when the list shows
    const QRect view(mapFrom(m_viewport, QPoint(0, 0)), m_viewport->size());
    // Some rows either side: Tab and the arrow of a scroll bar find the next row made.
    const int margin = view.height() / 4;
    const QRect band = view.adjusted(0, -margin, 0, margin).intersected(rect());
    const qsizetype first = band.isEmpty() ? 0 : indexAt(band.top(), width());
    const qsizetype last = band.isEmpty() ? -1 : indexAt(band.bottom(), width());
    QList<QPointer<ToolRowView>> placed;
    for (qsizetype i = first; i <= last; ++i) {
        ToolRowView* row = m_rows(m_entries[i]);
        if (row->parentWidget() != this)
            row->setParent(this);
        row->setGeometry(slotGeometry(i));
        row->show();
        placed.append(row);
    }
    const QWidget* focused = QApplication::focusWidget();
    for (const QPointer<ToolRowView>& row : std::as_const(m_placed)) {
        if (!row || row->parentWidget() != this || placed.contains(row))
            continue;
        const auto index = m_index.constFind(row->entry().name);
        // A row whose tool left the list is the other list's or goes with its tool.
        if (index == m_index.cend()) {
            row->hide();
            continue;
        }
        // The focus stays where it is, in its row's place.
        if (row->isAncestorOf(focused)) {
            row->setGeometry(slotGeometry(*index));
            placed.append(row);
            continue;
        }
        m_release(row);
    }
    m_placed = placed;
}

void ToolList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void ToolList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    placeRows();
}

bool ToolList::eventFilter(QObject* watched, QEvent* event) {
    // Not through the form: its viewport still hears events while the form is destroyed.
    if (watched == m_viewport && event->type() == QEvent::Resize)
        placeRows();
    return QWidget::eventFilter(watched, event);
}

void ToolList::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_metrics.reset();
        m_asciiAdvances.reset();
        m_measured.clear();
        QList<ToolEntry> entries;
        entries.swap(m_entries);
        setEntries(entries);
    }
}

// The hairlines between the rows, as the section draws them between its own rows.
void ToolList::paintEvent(QPaintEvent* event) {
    if (m_entries.size() < 2)
        return;
    QPainter painter(this);
    painter.setPen(QPen(Appearance::color(SystemColor::separator, palette()), 1));
    const QList<int>& top = tops(width());
    const qsizetype first = std::max<qsizetype>(1, indexAt(event->rect().top(), width()));
    const qsizetype last = indexAt(event->rect().bottom(), width());
    for (qsizetype i = first; i <= last; ++i)
        painter.drawLine(0, top[i], width(), top[i]);
}

} // namespace tw
