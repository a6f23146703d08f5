#include "views/common/FocusOrder.h"

#include <QAbstractScrollArea>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace tw {

namespace {

void collect(QWidget* widget, QList<QWidget*>& into);

bool takesTab(const QWidget* widget) {
    return widget->focusPolicy() & Qt::TabFocus && !widget->focusProxy();
}

// A layout's items in the order they stand on screen: grids and forms keep their items in the
// order they were added, which need not be the rows' order.
QList<QLayoutItem*> itemsInPlace(QLayout* layout) {
    struct Placed {
        int row;
        int column;
        QLayoutItem* item;
    };
    QList<Placed> placed;
    auto* grid = qobject_cast<QGridLayout*>(layout);
    auto* form = qobject_cast<QFormLayout*>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        int row = 0;
        int column = i;
        if (grid) {
            int rowSpan = 0;
            int columnSpan = 0;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
        } else if (form) {
            QFormLayout::ItemRole role = QFormLayout::LabelRole;
            form->getItemPosition(i, &row, &role);
            column = int(role);
        }
        placed.append({grid || form ? row : 0, column, layout->itemAt(i)});
    }
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    QList<QLayoutItem*> items;
    for (const Placed& p : placed)
        items.append(p.item);
    return items;
}

void collectLayout(QLayout* layout, QList<QWidget*>& into) {
    for (QLayoutItem* item : itemsInPlace(layout)) {
        if (QWidget* widget = item->widget())
            collect(widget, into);
        else if (QLayout* inner = item->layout())
            collectLayout(inner, into);
    }
}

void collectChildren(QWidget* widget, QList<QWidget*>& into) {
    if (auto* tabs = qobject_cast<QTabWidget*>(widget))
        collect(tabs->tabBar(), into);
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        if (childWidget && !childWidget->isWindow() && !into.contains(childWidget))
            collect(childWidget, into);
    }
}

void collect(QWidget* widget, QList<QWidget*>& into) {
    if (takesTab(widget))
        into.append(widget);
    // A list, a table or a text editor moves within itself; its parts are not stops.
    if (qobject_cast<QAbstractScrollArea*>(widget) && !qobject_cast<QScrollArea*>(widget))
        return;
    // A control without a layout (a combo box, a spin box) keeps its parts to itself.
    if (QLayout* layout = widget->layout())
        collectLayout(layout, into);
    else if (!takesTab(widget) || qobject_cast<QScrollArea*>(widget))
        collectChildren(widget, into);
}

// The stops under `root` a person can use now, in reading order.
QList<QWidget*> usableStops(QWidget* root) {
    QList<QWidget*> stops;
    if (QLayout* layout = root->layout())
        collectLayout(layout, stops);
    else
        collectChildren(root, stops);
    stops.removeIf([root](const QWidget* stop) {
        return !stop->isVisibleTo(root) || !stop->isEnabled() || stop->window() != root->window();
    });
    return stops;
}

// The stop that holds `focused`: itself, or the innermost stop around it.
qsizetype stopHolding(const QList<QWidget*>& stops, const QWidget* focused) {
    if (const qsizetype at = stops.indexOf(focused); at >= 0)
        return at;
    qsizetype holding = -1;
    for (qsizetype i = 0; i < stops.size(); ++i) {
        if (stops[i]->isAncestorOf(focused))
            holding = i;
    }
    return holding;
}

} // namespace

bool FocusOrder::step(QWidget* root, bool next) {
    const QWidget* focused = root ? root->focusWidget() : nullptr;
    if (!focused)
        return false;
    const QList<QWidget*> stops = usableStops(root);
    const qsizetype at = stopHolding(stops, focused);
    if (at < 0)
        return false;
    const qsizetype to = (at + (next ? 1 : stops.size() - 1)) % stops.size();
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FocusOrder::focusFirst(QWidget* root) {
    if (!root)
        return;
    if (const QList<QWidget*> stops = usableStops(root); !stops.isEmpty())
        stops.first()->setFocus();
}

} // namespace tw
