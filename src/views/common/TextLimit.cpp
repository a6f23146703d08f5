#include "views/common/TextLimit.h"

#include "views/common/LimitedLineEdit.h"
#include "views/common/LimitedTextEdit.h"
#include "views/common/ViewStyle.h"

#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace tw {

namespace {

// The note follows the field: told at each refusal, gone at the next change of its text.
template <class Field, class Changed>
QLabel* noteFor(Field* field, Changed changed) {
    QLabel* note = ViewStyle::formFooter(QString(), SystemColor::red);
    note->hide();
    QObject::connect(field, &Field::refused, note, [note, field] {
        note->setText(TextLimit::refusal(field->limit()));
        note->show();
    });
    QObject::connect(field, changed, note, &QLabel::hide);
    return note;
}

QWidget* column(QWidget* field, QLabel* note) {
    auto* holder = new QWidget;
    // A label that names the column gives its focus to the field.
    holder->setFocusProxy(field);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Spacing::hairline);
    holder->setSizePolicy(field->sizePolicy());
    if (field->minimumWidth() == field->maximumWidth())
        holder->setFixedWidth(field->maximumWidth());
    layout->addWidget(field);
    layout->addWidget(note);
    return holder;
}

} // namespace

QString TextLimit::refusal(qsizetype limit) {
    return QStringLiteral("Too long to paste: this field takes at most %1 characters.")
        .arg(QLocale(QLocale::English).toString(limit));
}

QLabel* TextLimit::note(LimitedLineEdit* field) {
    return noteFor(field, &QLineEdit::textEdited);
}

QLabel* TextLimit::note(LimitedTextEdit* field) {
    return noteFor(field, &QPlainTextEdit::textChanged);
}

QWidget* TextLimit::noted(LimitedLineEdit* field) {
    return column(field, note(field));
}

QWidget* TextLimit::noted(LimitedTextEdit* field) {
    return column(field, note(field));
}

} // namespace tw
