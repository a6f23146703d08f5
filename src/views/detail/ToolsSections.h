#pragma once

#include "core/agent/ToolCatalog.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <optional>

class QLabel;
class QPushButton;
class QWidget;

namespace tw {

class AppModel;
class FormSection;
class GroupedForm;
class Spinner;
class ToolList;
class ToolRowView;

// A server's tools as sections of the host's form: "Tools" while there are none, else an
// optional error section, "Can Read" when there are read tools and always "Can Make Changes".
// The sections are made once and shown or hidden. A tool's row is made when it comes into view
// and goes when it leaves it or its tool goes.
class ToolsSections : public QObject {
    Q_OBJECT

public:
    // What the sections show, decided from model values alone.
    struct Plan {
        bool noTools = false;
        std::optional<QString> error;
        bool inspecting = false;
        QString emptyText; // noTools only
        bool showRead = false;
        bool operator==(const Plan&) const = default;
    };

    // Adds its sections to the form at its current end.
    ToolsSections(AppModel* model, const QString& name, GroupedForm* form,
                  QObject* parent = nullptr);

    void refresh(const ToolGroups& groups, const QDateTime& now);
    // Only the footer, whose "Last checked" time reads differently as time goes by.
    void refreshFooter(const QDateTime& now);

    // `runner`: the package runner that runs the server, which may first have to fetch it.
    static Plan plan(const ToolGroups& groups, bool inspecting, bool inspected,
                     const std::optional<QString>& error,
                     const std::optional<QString>& runner = std::nullopt);
    static QString emptyText(bool inspecting, bool inspected,
                             const std::optional<QString>& runner = std::nullopt);
    // "<on> of <count> on"; empty for an empty group.
    static QString countText(const QList<ToolEntry>& entries);
    // Absent for an empty group.
    static std::optional<QString> switchAllText(const QList<ToolEntry>& entries);
    static QString footer(const std::optional<QDateTime>& inspectedAt, const QDateTime& now);
    // What keeps tools of a group off that a switch of the whole group cannot turn on: the
    // most a list may hold, and names the configuration refuses. Empty when nothing does.
    static QString limitNote(const QList<ToolEntry>& entries);
    // That `count` tools stay off as the list holds no more than the file takes.
    static QString stayOffText(qsizetype count);
    static bool canTurnMoreOn(const QList<ToolEntry>& entries);

    // The sections, for the host's tests and screens.
    FormSection* toolsSection() const { return m_tools.section; }
    FormSection* errorSection() const { return m_error; }
    FormSection* readSection() const { return m_read.section; }
    FormSection* writeSection() const { return m_write.section; }
    // The row of a tool, made now if it was not yet: rows are made as they come into view.
    ToolRowView* row(const QString& tool);
    // The rows there are now.
    qsizetype madeRowCount() const { return m_rows.size(); }
    QPushButton* switchAllButton(ToolAccess access) const;

private:
    struct Group {
        QString title;
        FormSection* section = nullptr;
        QLabel* count = nullptr;
        Spinner* spinner = nullptr;
        QPushButton* switchAll = nullptr;
        ToolList* list = nullptr;
        QWidget* listRow = nullptr;
        QWidget* noneRow = nullptr;
        QSet<QString> shown; // the tool names in the section
        QString note;
    };
    struct Empty {
        FormSection* section = nullptr;
        QLabel* error = nullptr;
        Spinner* spinner = nullptr;
        QLabel* text = nullptr;
        QWidget* statusRow = nullptr; // the spinner and the text
    };

    void makeGroup(Group& group, GroupedForm* form, const QString& title, ToolAccess access);
    void fillGroup(Group& group, const QList<ToolEntry>& entries, bool inspecting, bool editable);
    void keepFocusNear(Group& group, const QList<ToolEntry>& entries);
    void updateMadeRows(const ToolGroups& groups, bool editable);
    static bool isInRow(const QWidget* widget);
    // The rows whose tools changed groups since the last refresh.
    QList<QPointer<ToolRowView>> movedRows(const ToolGroups& groups) const;
    void showMoved(const QList<QPointer<ToolRowView>>& rows, int place, QPointer<QWidget> focused);
    ToolRowView* rowFor(const ToolEntry& entry);
    void releaseRow(ToolRowView* row);
    static bool canSwitch(const ToolEntry& entry);
    static QWidget* errorLabel(QLabel*& text);

    AppModel* m_model;
    QString m_name;
    GroupedForm* m_form;
    Empty m_tools;
    FormSection* m_error;
    QLabel* m_errorText = nullptr;
    Group m_read;
    Group m_write;
    QHash<QString, ToolRowView*> m_rows;
};

} // namespace tw
