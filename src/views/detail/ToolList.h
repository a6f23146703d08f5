#pragma once

#include "core/agent/ToolCatalog.h"
#include "views/detail/ToolRowView.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

class QScrollArea;

namespace tw {

// The rows of one tool group as one widget of the form. However many tools a server has, only
// the rows on screen and a few either side of it are made and laid out, and rows that scroll
// away are handed back; the others are space. A row's height follows from whether it has a
// second line and how long that line is on one line, so laying the list out lays out no row.
class ToolList : public QWidget {
    Q_OBJECT

public:
    // The row of a tool, made or kept by the caller: a row moves with its tool between lists.
    using RowSource = std::function<ToolRowView*(const ToolEntry&)>;
    // Hands back a row that went out of view, so that rows made as the page scrolls do not
    // add up to one for every tool.
    using RowRelease = std::function<void(ToolRowView*)>;

    ToolList(QScrollArea* form, RowSource rows, RowRelease release, QWidget* parent = nullptr);

    void setEntries(const QList<ToolEntry>& entries);
    // How many tools the list has, in words, as a screen reader is told.
    static QString countText(qsizetype count);
    const QList<ToolEntry>& entries() const { return m_entries; }
    // The row of a tool of this list, made and put in its place now if it was not yet.
    ToolRowView* row(const QString& name);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A second line too long for one line at any width, or broken into lines.
    static constexpr int manyLines = -2;
    static constexpr int noSecondLine = -1;

    const ToolRowView::Metrics& metrics() const;
    int oneLineWidth(const ToolEntry& entry) const;
    int measured(const QString& text) const;
    const std::array<int, 128>& asciiAdvances() const;
    int secondLineLines(qsizetype index, int room) const;
    int slotHeight(qsizetype index, int width) const;
    const QList<int>& tops(int width) const;
    qsizetype indexAt(int y, int width) const;
    QRect slotGeometry(qsizetype index) const;
    void place(ToolRowView* row, qsizetype index);
    void placeRows();

    QPointer<QWidget> m_viewport; // of the scrolling form
    RowSource m_rows;
    RowRelease m_release;
    QList<ToolEntry> m_entries;
    QHash<QString, qsizetype> m_index;
    QList<int> m_oneLine; // per entry: its second line's width on one line, or the above
    mutable QHash<QString, int> m_measured; // second-line texts shaped so far
    mutable std::optional<std::array<int, 128>> m_asciiAdvances;
    mutable std::optional<ToolRowView::Metrics> m_metrics;
    mutable int m_topsWidth = -1;
    mutable QList<int> m_tops; // each slot's top, then the bottom of the last
    QList<QPointer<ToolRowView>> m_placed;
};

} // namespace tw
