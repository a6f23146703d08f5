#include "views/common/GroupedForm.h"

#include "views/common/ViewStyle.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tw {

// The rounded box behind a section's rows, with hairlines between them.
class FormSection::Box final : public QWidget {
public:
    explicit Box(QWidget* parent)
        : QWidget(parent)
        , m_rows(new QVBoxLayout(this)) {
        m_rows->setContentsMargins(Spacing::wide, 0, Spacing::wide, 0);
        m_rows->setSpacing(0);
        setVisible(false);
    }

    QVBoxLayout* rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& colors = palette();
        painter.setPen(QPen(Appearance::color(SystemColor::separator, colors), 1));
        painter.setBrush(Appearance::color(SystemColor::groupedBackground, colors));
        const qreal radius = ViewStyle::scaled(8);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        painter.setRenderHint(QPainter::Antialiasing, false);
        for (int i = 1; i < m_rows->count(); ++i) {
            const QWidget* row = m_rows->itemAt(i)->widget();
            if (!row || !row->isVisible())
                continue;
            painter.drawLine(Spacing::wide, row->y(), width() - Spacing::wide, row->y());
        }
    }

private:
    QVBoxLayout* m_rows;
};

void LabelColumn::add(QLabel* label) {
    m_labels.append(label);
    int width = 0;
    for (const QPointer<QLabel>& each : std::as_const(m_labels)) {
        if (each)
            width = qMax(width, each->sizeHint().width());
    }
    for (const QPointer<QLabel>& each : std::as_const(m_labels)) {
        if (each)
            each->setMinimumWidth(width);
    }
}

namespace {

QWidget* rowFrame(QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(qRound(ViewStyle::scaled(32)));
    return row;
}

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent)
    : QWidget(parent)
    , m_header(ViewStyle::plainLabel(header, this))
    , m_box(new Box(this))
    , m_column(new QVBoxLayout(this)) {
    ViewStyle::setTextStyle(m_header, TextStyle::headline);
    m_header->setVisible(!header.isEmpty());
    m_header->setContentsMargins(Spacing::wide, 0, Spacing::wide, 0);

    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(Spacing::item);
    m_column->addWidget(m_header);
    m_column->addWidget(m_box);
}

void FormSection::setHeader(const QString& header) {
    m_header->setText(header);
    m_header->setVisible(!header.isEmpty());
}

QWidget* FormSection::addRow(const QString& label, QWidget* field) {
    QWidget* row = rowFrame(m_box);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, Spacing::item, 0, Spacing::item);
    line->setSpacing(Spacing::wide);
    // The label names its field for a screen reader; as a buddy it would take an "&" in the
    // text for a shortcut, so that one is written doubled.
    QLabel* name = ViewStyle::plainLabel(ViewStyle::literalMnemonic(label), row);
    name->setBuddy(field);
    ViewStyle::setTextStyle(name, TextStyle::body);
    line->addWidget(name);
    field->setParent(row);
    if (field->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) {
        line->addWidget(field, 1);
        m_columnLabels.append(name);
        if (m_labelColumn)
            m_labelColumn->add(name);
    } else {
        line->addStretch();
        line->addWidget(field);
    }
    m_box->rows()->addWidget(row);
    m_box->setVisible(true);
    return row;
}

QWidget* FormSection::addRow(QWidget* content) {
    QWidget* row = rowFrame(m_box);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, Spacing::item, 0, Spacing::item);
    content->setParent(row);
    line->addWidget(content);
    m_box->rows()->addWidget(row);
    m_box->setVisible(true);
    return row;
}

void FormSection::removeRows() {
    while (QLayoutItem* item = m_box->rows()->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_box->setVisible(false);
}

void FormSection::setLabelColumn(LabelColumn* column) {
    m_labelColumn = column;
    for (const QPointer<QLabel>& label : std::as_const(m_columnLabels)) {
        if (label)
            column->add(label);
    }
}

int FormSection::rowCount() const {
    return m_box->rows()->count();
}

void FormSection::setFooter(const QString& text, std::optional<SystemColor> color) {
    const SystemColor ink = color.value_or(SystemColor::secondaryLabel);
    if (!m_footer) {
        m_footer = ViewStyle::formFooter(text, color, this);
        m_footer->setContentsMargins(Spacing::wide, 0, Spacing::wide, 0);
        m_column->addWidget(m_footer);
    } else {
        m_footer->setText(text);
        // Restyling makes the label's look anew; the same colour again would only cost.
        if (ink != m_footerInk)
            ViewStyle::setForeground(m_footer, ink);
    }
    m_footerInk = ink;
    m_footer->setVisible(!text.isEmpty());
}

GroupedForm::GroupedForm(QWidget* parent)
    : QScrollArea(parent)
    , m_labelColumn(new LabelColumn(this)) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab goes to the form's controls, which scroll into view; the scrolling area itself would
    // be a stop that shows nothing.
    setFocusPolicy(Qt::NoFocus);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(Spacing::window, Spacing::window, Spacing::window,
                                   Spacing::window);
    m_sections->setSpacing(Spacing::section);
    m_sections->addStretch();
    setWidget(content);
    viewport()->setAutoFillBackground(false);
    // The scrolling area brings a control into view when Tab moves within it; Tab from a
    // control outside it (a tool bar button) passes it by, and the focus would land out of
    // sight.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { showFocused(now); });
}

GroupedForm::~GroupedForm() {
    // A form that is a window of its own moves the focus as it closes, in QWidget's
    // destructor, where this is no longer a form.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

void GroupedForm::showFocused(QWidget* focused) {
    if (!focused || !widget() || !widget()->isAncestorOf(focused))
        return;
    const QRect place(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
    if (!viewport()->rect().contains(place))
        ensureWidgetVisible(focused);
}

FormSection* GroupedForm::addSection(const QString& header) {
    auto* section = new FormSection(header);
    addSection(section);
    return section;
}

void GroupedForm::addSection(FormSection* section) {
    m_sections->insertWidget(m_sections->count() - 1, section);
    section->setLabelColumn(m_labelColumn);
}

QList<FormSection*> GroupedForm::sections() const {
    QList<FormSection*> result;
    for (int i = 0; i < m_sections->count(); ++i) {
        if (auto* section = qobject_cast<FormSection*>(m_sections->itemAt(i)->widget()))
            result.append(section);
    }
    return result;
}

} // namespace tw
