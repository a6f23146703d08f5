#pragma once

#include "core/config/BridgeConfig.h"

#include <QList>
#include <QUuid>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tw {

class LimitedLineEdit;
class SymbolView;

// Edits a string-to-string dictionary (a server's environment or headers) as rows the user may
// leave half-finished, empty or duplicated; after each edit it hands back the dictionary. A row
// that the dictionary cannot carry as typed is told under the row: a value without a name goes
// back under the empty name, which the configuration refuses until the name is typed, and a
// name used twice keeps the first row's value. The rows are seeded once; a host that replaces
// the dictionary builds a new editor.
class KeyValueEditor : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QUuid id;
        QString key;   // as typed
        QString value; // as typed
        bool isNew = false;

        bool operator==(const Row&) const = default;
    };

    enum class ValueField { keychainReference, plain, secure };
    // Whose names the rows hold: a process's variables or a request's headers.
    enum class Names { environment, headers };

    KeyValueEditor(const QString& title, const QString& addLabel,
                   const std::optional<StringMap>& values, Names names, QWidget* parent = nullptr);

    const QList<Row>& rows() const { return m_rows; }

    // The dictionary's entries as rows, in plain string order of their keys.
    static QList<Row> seeded(const std::optional<StringMap>& values);
    // Keys trimmed of blanks; a row without a name or a value skipped; the first row of a name
    // winning; absent when nothing is left.
    static std::optional<StringMap> writtenBack(const QList<Row>& rows);
    static ValueField valueField(const Row& row);
    // Per row, what keeps it from being carried as typed: the validator's rule for a name it
    // refuses (an empty one included, once the row has a value) or a name used above; nothing
    // for a good row and for a row not filled in yet.
    static QList<std::optional<QString>> problems(Names names, const QList<Row>& rows);
    static QString repeatedNameText(Names names);
    // Some row is told a problem; a host waits for it to be mended.
    bool hasProblems() const;

    static QString keychainBadgeHelp();

Q_SIGNALS:
    // Only after the user's own edits, never when shown.
    void valuesEdited(const std::optional<tw::StringMap>& values);

private:
    struct Line {
        QUuid id;
        QWidget* widget = nullptr;
        LimitedLineEdit* key = nullptr;
        SymbolView* badge = nullptr;
        LimitedLineEdit* value = nullptr;
        QLabel* problem = nullptr;
    };

    void addLine(const Row& row);
    void appendRow();
    void removeRow(const QUuid& id);
    void edit(const QUuid& id, const QString* key, const QString* value);
    void applyValueField(const Line& line, const Row& row);
    void applyProblems();
    void rowsChanged();
    void updateTitles();
    Row* row(const QUuid& id);

    QString m_title;
    Names m_names;
    QList<Row> m_rows;
    QList<Line> m_lines;
    QLabel* m_titleLine;
    QVBoxLayout* m_lineColumn;
    QLabel* m_addLabel;
    QPushButton* m_add;
};

} // namespace tw
