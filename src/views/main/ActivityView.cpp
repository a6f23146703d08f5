#include "views/main/ActivityView.h"

#include "views/common/EmptyStatePanel.h"
#include "views/common/Presentation.h"
#include "views/common/Symbols.h"
#include "views/common/TimeOfDay.h"
#include "views/common/ViewStyle.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextDocument>

namespace tw {

namespace {

// Whether a row is drawn on the alternate shade: taken from the call, not the row's place, so a
// row keeps its shade while new calls push it down.
constexpr int shadedRole = Qt::UserRole + 1;

struct ColumnWidths {
    const char* title;
    qreal minimum; // points
    qreal ideal;   // points
};

constexpr ColumnWidths columns[ActivityView::columnCount] = {
    {"Time", 80, 90},      {"Server", 80, 110},  {"Tool", 150, 220},
    {"Outcome", 110, 140}, {"Duration", 70, 80},
};

} // namespace

// The buffer's entries, newest first, as table rows. It follows the buffer with rows inserted
// at the top and removed at the bottom, so that a new call costs its own row, not a new table.
class ActivityView::Rows final : public QAbstractTableModel {
public:
    // What follow() did to the rows.
    struct Change {
        bool reset = false;
        int added = 0; // new rows at the top, when not reset
    };

    Rows(AppModel& model, const Clock& clock, QWidget* view)
        : QAbstractTableModel(view)
        , m_model(model)
        , m_clock(clock)
        , m_view(view) {
        remember(m_model.activity().entries());
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : ActivityView::columnCount;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
            section < ActivityView::columnCount)
            return QString::fromLatin1(columns[section].title);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        // Counted from the newest row shown, not the buffer's newest entry: calls that came
        // after it are not rows until the next batch, and must not shift the rows meanwhile.
        const QList<ActivityEntry>& entries = m_model.activity().entries();
        if (!m_newest || entries.isEmpty())
            return {};
        const qint64 at = m_newest->id - entries.first().id - index.row();
        if (at < 0 || at >= entries.size())
            return {};
        const ActivityEntry& entry = entries.at(at);
        if (role == shadedRole)
            return entry.id % 2 == 1;
        switch (Column(index.column())) {
        case Column::time:
            return role == Qt::DisplayRole ? QVariant(dayAndTime(entry.time, m_clock.now()))
                                           : QVariant();
        case Column::server:
            return serverData(entry, role);
        case Column::tool:
            return toolData(entry, role);
        case Column::outcome:
            return outcomeData(entry, role);
        case Column::duration:
            return durationData(entry, role);
        case Column::columnCount:
            break;
        }
        return {};
    }

    // Brings the rows up to the buffer: its entries after the newest row shown are new, and
    // the shown rows older than its first entry were dropped. Anything else (a buffer
    // replaced whole) resets the rows.
    Change follow() {
        const QList<ActivityEntry>& entries = m_model.activity().entries();
        const std::optional<qsizetype> newest = indexOfNewestShown(entries);
        const int kept = newest ? int(*newest) + 1 : 0;
        if (!newest || kept > m_rows) {
            beginResetModel();
            remember(entries);
            endResetModel();
            return {true, 0};
        }
        const int added = int(entries.size()) - kept;
        if (kept < m_rows) {
            beginRemoveRows({}, kept, m_rows - 1);
            m_rows = kept;
            endRemoveRows();
        }
        if (added > 0) {
            beginInsertRows({}, 0, added - 1);
            remember(entries);
            endInsertRows();
        }
        return {false, added};
    }
    void redrawColumn(Column column) {
        if (rowCount() > 0)
            Q_EMIT dataChanged(index(0, column), index(rowCount() - 1, column));
    }

private:
    void remember(const QList<ActivityEntry>& entries) {
        m_rows = int(entries.size());
        m_newest = entries.isEmpty() ? std::nullopt : std::optional(entries.last());
    }

    // Entries are numbered one by one as they arrive, so the newest row shown is found by its
    // number; compared whole, so that a replaced buffer is not taken for a grown one.
    std::optional<qsizetype> indexOfNewestShown(const QList<ActivityEntry>& entries) const {
        if (!m_newest || entries.isEmpty())
            return std::nullopt;
        const qint64 at = m_newest->id - entries.first().id;
        if (at < 0 || at >= entries.size() || entries.at(at) != *m_newest)
            return std::nullopt;
        return qsizetype(at);
    }

    QVariant serverData(const ActivityEntry& entry, int role) const {
        switch (role) {
        case Qt::DisplayRole:
            return ActivityView::serverTitle(entry.server, m_model.saved());
        case Qt::ToolTipRole:
            return Qt::convertFromPlainText(
                ActivityView::serverTitle(entry.server, m_model.saved()));
        default:
            return {};
        }
    }

    QVariant toolData(const ActivityEntry& entry, int role) const {
        switch (role) {
        case Qt::DisplayRole:
            return entry.tool;
        case Qt::ToolTipRole:
            return Qt::convertFromPlainText(entry.tool);
        case Qt::FontRole:
            return ViewStyle::font(TextStyle::body, true);
        default:
            return {};
        }
    }

    QVariant outcomeData(const ActivityEntry& entry, int role) const {
        const OutcomeLook look = ActivityView::outcomeLook(entry.outcome);
        switch (role) {
        case Qt::DisplayRole:
            return look.text;
        case Qt::DecorationRole:
            return Symbols::icon(look.symbol, color(look.color));
        case Qt::ForegroundRole:
            return color(look.color);
        default:
            return {};
        }
    }

    QVariant durationData(const ActivityEntry& entry, int role) const {
        switch (role) {
        case Qt::DisplayRole:
            return Presentation::duration(entry.milliseconds);
        case Qt::ForegroundRole:
            return color(SystemColor::secondaryLabel);
        default:
            return {};
        }
    }

    QColor color(SystemColor named) const { return Appearance::color(named, m_view->palette()); }

    AppModel& m_model;
    const Clock& m_clock;
    QWidget* m_view;
    int m_rows = 0;
    std::optional<ActivityEntry> m_newest;
};

// Draws a cell's text from a laid-out copy kept per text, font and width: the rows repaint as
// calls stream in, and laying out every visible cell's text anew is most of a repaint's cost.
class ActivityView::Cells final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.data(shadedRole).toBool())
            painter->fillRect(option.rect, option.palette.brush(QPalette::AlternateBase));
        const int margin = Spacing::item;
        QRect area = option.rect.adjusted(margin, 0, -margin, 0);
        const QVariant decoration = index.data(Qt::DecorationRole);
        if (decoration.canConvert<QIcon>()) {
            const QSize icon = option.decorationSize;
            const QRect place(area.left(), area.top() + (area.height() - icon.height()) / 2,
                              icon.width(), icon.height());
            qvariant_cast<QIcon>(decoration).paint(painter, place);
            area.setLeft(place.right() + 1 + margin);
        }
        const QVariant font = index.data(Qt::FontRole);
        const QFont shownFont = font.isValid() ? qvariant_cast<QFont>(font) : option.font;
        const QVariant ink = index.data(Qt::ForegroundRole);
        painter->save();
        painter->setFont(shownFont);
        painter->setPen(ink.isValid() ? qvariant_cast<QColor>(ink)
                                      : option.palette.color(QPalette::Text));
        const QStaticText& text = laidOut(index.data().toString(), shownFont, area.width());
        const QSizeF size = text.size();
        painter->drawStaticText(
            QPointF(area.left(), area.top() + (area.height() - size.height()) / 2), text);
        painter->restore();
    }

private:
    static constexpr qsizetype kept = 4000;

    const QStaticText& laidOut(const QString& text, const QFont& font, int width) const {
        const QString key = font.key() + u'\x1f' + QString::number(width) + u'\x1f' + text;
        auto found = m_texts.constFind(key);
        if (found != m_texts.cend())
            return *found;
        if (m_texts.size() >= kept)
            m_texts.clear();
        const QFontMetrics metrics(font);
        QStaticText laid(metrics.elidedText(text, Qt::ElideRight, width));
        laid.setTextFormat(Qt::PlainText);
        laid.prepare(QTransform(), font);
        return *m_texts.insert(key, laid);
    }

    mutable QHash<QString, QStaticText> m_texts;
};

ActivityView::ActivityView(AppModel& model, const Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_rows(new Rows(model, clock, this))
    , m_table(new QTableView(this))
    , m_empty(new EmptyStatePanel(
          QStringLiteral("clock.arrow.circlepath"), QStringLiteral("No Calls Yet"),
          QStringLiteral("Calls that agents make through the bridge appear here: when, which "
                         "tool, and how it ended. Never what was asked or returned. The last "
                         "500 are kept."),
          this))
    , m_stack(new QStackedLayout(this)) {
    m_table->setModel(m_rows);
    m_table->setItemDelegate(new Cells(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSortingEnabled(false);
    m_table->setContextMenuPolicy(Qt::PreventContextMenu);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setShowGrid(false);
    // The split's hairline and the toolbar's divider are its edges: no frame of its own.
    m_table->setFrameShape(QFrame::NoFrame);
    // The cells shade every other call themselves (see shadedRole).
    m_table->setAlternatingRowColors(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Server and Tool share the spare width; the other columns keep theirs.
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(minimumWidth(Column::duration));
    for (int column = 0; column < columnCount; ++column)
        header->resizeSection(column, idealWidth(Column(column)));
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int newSize) { keepMinimumWidth(column, newSize); });
    m_table->viewport()->installEventFilter(this);

    m_batch.setSingleShot(true);
    connect(&m_batch, &QTimer::timeout, this, &ActivityView::follow);

    m_stack->addWidget(m_empty);
    m_stack->addWidget(m_table);

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Field field) {
        switch (field) {
        case AppModel::Field::activity:
            callsArrived();
            break;
        case AppModel::Field::saved:
            m_rows->redrawColumn(Column::server);
            widenToFit();
            break;
        case AppModel::Field::status:
            setWindowTitle(windowTitleFor(subtitle(m_model.status())));
            break;
        default:
            break;
        }
    });
    // Colours come from the palette when a cell is drawn; a new palette draws them again.
    connect(Appearance::notifier(), &AppearanceNotifier::applied, m_table->viewport(),
            qOverload<>(&QWidget::update));
    showContent();
    widenToFit();
    setWindowTitle(windowTitleFor(subtitle(m_model.status())));
}

void ActivityView::callsArrived() {
    if (!isVisible()) {
        m_behind = true;
        return;
    }
    if (m_batch.isActive())
        return;
    const auto since = std::chrono::milliseconds(m_sinceFollow.elapsed());
    if (!m_sinceFollow.isValid() || since >= batchInterval)
        follow();
    else
        m_batch.start(batchInterval - since);
}

void ActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_behind)
        follow();
}

void ActivityView::follow() {
    m_batch.stop();
    m_behind = false;
    m_sinceFollow.start();
    QScrollBar* scroll = m_table->verticalScrollBar();
    const int top = scroll->value();
    const Rows::Change change = m_rows->follow();
    if (change.reset) {
        showContent();
        widenToFit();
        return;
    }
    // Scrolled down, the rows in view stay where they are; at the top, new rows come in.
    if (top > 0 && change.added > 0)
        scroll->setValue(top + change.added * rowStep());
    widenToFit(change.added);
}

// How far the scroll bar moves for one row.
int ActivityView::rowStep() const {
    return m_table->verticalScrollMode() == QAbstractItemView::ScrollPerItem
               ? 1
               : m_table->verticalHeader()->defaultSectionSize();
}

// The time and the outcome are short texts of their own: they are never cut, so their columns
// grow past the ideal width when a locale's or an outcome's text needs it.
void ActivityView::widenToFit() {
    m_measuredShapes.clear();
    m_needs = {};
    measureSharedColumns(m_rows->rowCount());
    QHeaderView* header = m_table->horizontalHeader();
    for (const Column column : {Column::time, Column::outcome}) {
        const int before = header->sectionSize(column);
        m_table->resizeColumnToContents(column);
        if (header->sectionSize(column) < before)
            header->resizeSection(column, before);
    }
    shareSpareWidth();
}

// Only new rows are measured, and of those only texts of a shape not measured since the last
// reset: times differ in their digits alone, which are of equal width, and outcomes repeat.
void ActivityView::widenToFit(int newRows) {
    if (measureSharedColumns(newRows))
        shareSpareWidth();
    QHeaderView* header = m_table->horizontalHeader();
    for (const Column column : {Column::time, Column::outcome}) {
        int needed = header->sectionSize(column);
        for (int row = 0; row < newRows; ++row) {
            const QModelIndex index = m_rows->index(row, column);
            if (!isNewShape(column, index.data().toString()))
                continue;
            needed = std::max(needed, m_table->sizeHintForIndex(index).width());
        }
        if (needed > header->sectionSize(column)) {
            header->resizeSection(column, needed);
            shareSpareWidth();
        }
    }
}

// True the first time a cell text of this shape is seen in the column since the last reset:
// texts that differ in their digits alone are of equal width.
bool ActivityView::isNewShape(Column column, const QString& text) {
    QString shape = QString::number(column) + u' ' + text;
    for (QChar& character : shape) {
        if (character.isDigit())
            character = u'0';
    }
    if (m_measuredShapes.contains(shape))
        return false;
    m_measuredShapes.insert(shape);
    return true;
}

// What the widest server title and tool name of the first `rows` rows need, kept as the widest
// seen since the last reset; texts of a shape measured before are passed over. True when
// either grew.
bool ActivityView::measureSharedColumns(int rows) {
    bool grew = false;
    for (const Column column : {Column::server, Column::tool}) {
        int& needs = column == Column::server ? m_needs.server : m_needs.tool;
        for (int row = 0; row < rows; ++row) {
            const QModelIndex index = m_rows->index(row, column);
            const QString text = index.data().toString();
            if (!isNewShape(column, text))
                continue;
            const QVariant font = index.data(Qt::FontRole);
            const QFontMetrics metrics(font.isValid() ? qvariant_cast<QFont>(font)
                                                      : m_table->font());
            const int width = metrics.horizontalAdvance(text) + 2 * Spacing::item;
            if (width > needs) {
                needs = width;
                grew = true;
            }
        }
    }
    return grew;
}

// The room the fixed columns leave goes to Server and Tool in the proportion of their ideal
// widths, so the last column ends at the table's edge and no scroll bar comes while the
// minimums fit. A column whose texts need less than its share lends the rest to the other
// one, so that a long server title is not cut beside short tool names, or the reverse.
void ActivityView::shareSpareWidth() {
    QHeaderView* header = m_table->horizontalHeader();
    int fixed = 0;
    for (const Column column : {Column::time, Column::outcome, Column::duration})
        fixed += header->sectionSize(column);
    const int room = m_table->viewport()->width() - fixed;
    const int ideals = idealWidth(Column::server) + idealWidth(Column::tool);
    // Short of room, the two give up their minimums down to their headers' width before the
    // table scrolls sideways.
    const auto least = [&](Column column) {
        const int minimum = minimumWidth(column);
        const int other = column == Column::server ? Column::tool : Column::server;
        return room >= minimumWidth(Column(other)) + minimum ? minimum
                                                             : header->sectionSizeHint(column);
    };
    int share = room * idealWidth(Column::server) / ideals;
    const int serverNeeds = qMax(m_needs.server, least(Column::server));
    const int toolNeeds = qMax(m_needs.tool, least(Column::tool));
    if (serverNeeds > share && toolNeeds < room - share)
        share = qMin(serverNeeds, room - toolNeeds);
    else if (toolNeeds > room - share && serverNeeds < share)
        share = qMax(serverNeeds, room - toolNeeds);
    const int server = qMax(least(Column::server), share);
    const int tool = qMax(least(Column::tool), room - server);
    m_sharing = true;
    header->resizeSection(Column::server, server);
    header->resizeSection(Column::tool, tool);
    m_sharing = false;
}

bool ActivityView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        shareSpareWidth();
    return QWidget::eventFilter(watched, event);
}

void ActivityView::showContent() {
    m_stack->setCurrentWidget(m_model.activity().entries().isEmpty()
                                  ? static_cast<QWidget*>(m_empty)
                                  : static_cast<QWidget*>(m_table));
}

void ActivityView::keepMinimumWidth(int column, int newSize) {
    if (m_sharing)
        return;
    const int least = minimumWidth(Column(column));
    if (newSize < least)
        m_table->horizontalHeader()->resizeSection(column, least);
}

QString ActivityView::subtitle(const StatusSnapshot& status) {
    if (!status.isRunning())
        return {};
    const std::optional<BridgeStatus> running = status.status();
    if (!running || !running->calls || !running->calls->total)
        return {};
    const BridgeStatus::Calls& calls = *running->calls;
    QString text =
        QString::number(*calls.total) + QStringLiteral(" calls since the bridge started");
    if (calls.failed.value_or(0) != 0)
        text += QStringLiteral(", ") + QString::number(*calls.failed) + QStringLiteral(" failed");
    return text;
}

ActivityView::OutcomeLook ActivityView::outcomeLook(const QString& outcome) {
    const QString warning = QStringLiteral("exclamationmark.triangle");
    if (outcome == u"ok")
        return {QStringLiteral("Succeeded"), QStringLiteral("checkmark.circle"),
                SystemColor::secondaryLabel};
    if (outcome == u"timeout")
        return {QStringLiteral("Timed out"), warning, SystemColor::red};
    if (outcome == u"permission")
        return {QStringLiteral("Needs permission"), warning, SystemColor::red};
    QString text = outcome;
    text.replace(u'_', u' ');
    if (!text.isEmpty())
        text.replace(0, 1, text.at(0).toUpper());
    return {text, warning, SystemColor::red};
}

QString ActivityView::serverTitle(const QString& server, const std::optional<BridgeConfig>& saved) {
    if (saved) {
        const auto entry = saved->servers.constFind(server);
        if (entry != saved->servers.cend() && entry->title && !entry->title->isEmpty())
            return *entry->title;
    }
    return server;
}

QString ActivityView::windowTitleFor(const QString& subtitle) {
    return subtitle.isEmpty() ? title : title + QStringLiteral(" — ") + subtitle;
}

int ActivityView::minimumWidth(Column column) {
    return qRound(ViewStyle::scaled(columns[column].minimum));
}

int ActivityView::idealWidth(Column column) {
    return qRound(ViewStyle::scaled(columns[column].ideal));
}

} // namespace tw
