#pragma once

#include "core/agent/ActivityLog.h"
#include "core/agent/BridgeStatus.h"
#include "core/base/Clock.h"
#include "core/config/BridgeConfig.h"
#include "model/AppModel.h"
#include "views/common/Appearance.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <optional>

class QStackedLayout;
class QTableView;

namespace tw {

class EmptyStatePanel;

// The calls agents made through the bridge, newest first: when, which server and tool, how
// each ended and how long it took. Never what a call asked or returned.
class ActivityView : public QWidget {
    Q_OBJECT

public:
    // How a call's outcome is shown.
    struct OutcomeLook {
        QString text;
        QString symbol;
        SystemColor color;
        bool operator==(const OutcomeLook&) const = default;
    };

    enum Column { time, server, tool, outcome, duration, columnCount };

    static inline const QString title = QStringLiteral("Activity");

    // `clock` gives the "now" that decides whether a call's day is shown; the host passes the
    // model's.
    explicit ActivityView(AppModel& model, const Clock& clock = SystemClock::shared(),
                          QWidget* parent = nullptr);

    // The agent's own call totals since it started; empty when it reports none.
    static QString subtitle(const StatusSnapshot& status);
    static OutcomeLook outcomeLook(const QString& outcome);
    // The saved title of the call's server when it has one, else the server's name.
    static QString serverTitle(const QString& server, const std::optional<BridgeConfig>& saved);
    // "Activity", and " — " with the subtitle when there is one.
    static QString windowTitleFor(const QString& subtitle);

    // Column widths in device-independent pixels.
    static int minimumWidth(Column column);
    static int idealWidth(Column column);

    QTableView* table() const { return m_table; }
    static constexpr std::chrono::milliseconds batchInterval{250};
    EmptyStatePanel* emptyState() const { return m_empty; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    class Rows;
    class Cells;

    // New calls are taken in at most four times a second, and only while the list is shown:
    // each batch costs one repaint of the table, whatever number of calls it brings.
    void callsArrived();
    void follow();
    int rowStep() const;
    void showContent();
    void keepMinimumWidth(int column, int newSize);
    bool measureSharedColumns(int rows);
    bool isNewShape(Column column, const QString& text);
    void shareSpareWidth();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void widenToFit();
    void widenToFit(int newRows);

    AppModel& m_model;
    Rows* m_rows;
    QTableView* m_table;
    EmptyStatePanel* m_empty;
    QStackedLayout* m_stack;
    QSet<QString> m_measuredShapes; // of new rows' cells, by column
    struct {
        int server = 0;
        int tool = 0;
    } m_needs; // the widest text of each since the last reset, with its margins
    QTimer m_batch;
    QElapsedTimer m_sinceFollow;
    bool m_sharing = false; // shareSpareWidth() is sizing the columns
    bool m_behind = false;  // calls arrived while the list was not shown
};

} // namespace tw
