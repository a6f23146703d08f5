#pragma once

#include "views/common/Appearance.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tw {

// The labels of a form's rows whose field stretches, kept as wide as the widest of them, so
// that those fields start at one x from section to section.
class LabelColumn : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    void add(QLabel* label);

private:
    QList<QPointer<QLabel>> m_labels;
};

// One section of a grouped form: an optional header, its rows in a rounded box with a
// separator between rows, and an optional footer under the box.
class FormSection : public QWidget {
    Q_OBJECT

public:
    explicit FormSection(const QString& header = QString(), QWidget* parent = nullptr);

    void setHeader(const QString& header);
    // A row with a label on the leading side and the field on the trailing side; the label
    // names the field for a screen reader. A field that stretches starts where the label
    // column of the section's form ends.
    QWidget* addRow(const QString& label, QWidget* field);
    // A row that is all content.
    QWidget* addRow(QWidget* content);
    void removeRows();
    int rowCount() const;

    // Footnote text under the box; secondary unless a colour is given; empty hides it.
    void setFooter(const QString& text, std::optional<SystemColor> color = std::nullopt);
    QLabel* footer() const { return m_footer; }
    QLabel* header() const { return m_header; }

    // The label column of the form the section is in; its stretching rows' labels join it.
    void setLabelColumn(LabelColumn* column);

private:
    class Box;

    QLabel* m_header;
    Box* m_box;
    QLabel* m_footer = nullptr;
    SystemColor m_footerInk = SystemColor::secondaryLabel;
    QVBoxLayout* m_column;
    QList<QPointer<QLabel>> m_columnLabels;
    QPointer<LabelColumn> m_labelColumn;
};

// A scrolling column of form sections on the window background.
class GroupedForm : public QScrollArea {
    Q_OBJECT

public:
    explicit GroupedForm(QWidget* parent = nullptr);
    ~GroupedForm() override;

    FormSection* addSection(const QString& header = QString());
    void addSection(FormSection* section);
    QList<FormSection*> sections() const;

private:
    void showFocused(QWidget* focused);

    QVBoxLayout* m_sections;
    LabelColumn* m_labelColumn;
};

} // namespace tw
