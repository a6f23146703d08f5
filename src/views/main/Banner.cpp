/*
 * Builds a banner's widgets from one Content value and paints its background. The constructor lays
 * everything out once: the symbol at the left, and beside it a column with the title, whichever
 * optional texts are present, and the row of buttons. Nothing here alters the widgets afterwards,
 * so different content needs a new Banner. A click hands the button's Action to the callback given
 * at construction, which keeps the banner free of any knowledge of the model.
 */
#include "views/main/Banner.h"

#include "views/common/ElidedLabel.h"
#include "views/common/SymbolView.h"
#include "views/common/ViewStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tw {

namespace {

constexpr int padding = 12;
constexpr int textSpacing = 4;

// The view is created with side 0; its real side is the height of the title3 font, set in the
// styling callback so that it follows the text size. The cast relies on the callback receiving the
// same SymbolView that was registered.
SymbolView* symbolView(const QString& name, SystemColor tint, QWidget* parent) {
    auto* view = new SymbolView(name, tint, 0, parent);
    ViewStyle::keepStyled(view, QStringLiteral("symbol"), [](QWidget* widget) {
        static_cast<SymbolView*>(widget)->setSide(
            QFontMetrics(ViewStyle::font(TextStyle::title3)).height());
    });
    return view;
}

QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent) {
    QLabel* label = ViewStyle::plainLabel(text, parent);
    label->setWordWrap(true);
    ViewStyle::setTextStyle(label, style);
    return label;
}

} // namespace

Banner::Banner(const Content& content, std::function<void(Action)> perform, QWidget* parent)
    : QWidget(parent)
    , m_content(content) {
    setObjectName(QStringLiteral("banner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(Spacing::wide);
    row->addWidget(symbolView(content.symbol, content.tint, this), 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(textSpacing);
    column->addWidget(textLabel(content.title, TextStyle::headline, this));
    if (content.message) {
        QLabel* message = textLabel(*content.message, TextStyle::callout, this);
        ViewStyle::setForeground(message, SystemColor::secondaryLabel);
        column->addWidget(message);
    }
    if (content.monospacedDetail) {
        QLabel* detail = ViewStyle::plainLabel(*content.monospacedDetail, this);
        detail->setObjectName(QStringLiteral("bannerDetail"));
        detail->setWordWrap(true);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ViewStyle::setTextStyle(detail, TextStyle::callout, std::nullopt, true);
        column->addWidget(detail);
    }
    if (content.path) {
        auto* path = new ElidedLabel(1, this);
        path->setObjectName(QStringLiteral("bannerPath"));
        path->setFullText(*content.path);
        path->setToolTip(*content.path);
        path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        ViewStyle::setTextStyle(path, TextStyle::callout, std::nullopt, true);
        column->addWidget(path);
    }
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, Spacing::hairline, 0, 0);
    actions->setSpacing(Spacing::control);
    for (const Button& button : content.buttons) {
        auto* push = new QPushButton(ViewStyle::literalMnemonic(button.text), this);
        ViewStyle::styleButton(push, ButtonKind::standard, ControlSize::small);
        // Both the callback and the action are captured by value, because the click comes long
        // after the constructor's arguments and the loop variable are gone.
        connect(push, &QPushButton::clicked, this,
                [perform, action = button.action] { perform(action); });
        actions->addWidget(push);
    }
    // Takes the spare width after the last button, so the buttons stay together at the left.
    actions->addStretch();
    column->addLayout(actions);
    // Stretch 1 against the symbol's 0 gives the texts all the extra width.
    row->addLayout(column, 1);
    // The size hint is also the greatest height, so spare height in a parent layout is not spent
    // on stretching the banner.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Finds a button by the text in its Content. That text is put through the same literalMnemonic()
// as at construction, since the button holds the converted form. Gives null when no button
// matches, and the first one found when several do.
QPushButton* Banner::button(const QString& text) const {
    for (QPushButton* push : findChildren<QPushButton*>()) {
        if (push->text() == ViewStyle::literalMnemonic(text))
            return push;
    }
    return nullptr;
}

void Banner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Appearance::color(SystemColor::quaternaryFill, palette()));
    // The divider is the bottom pixel row, painted over the fill: a banner 60 high has it at y =
    // 59.
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     Appearance::color(SystemColor::separator, palette()));
}

} // namespace tw
