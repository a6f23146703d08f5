#pragma once

#include <QValidator>

namespace tw {

// Refuses typing or pasting that would take a field past `limit` user-perceived characters,
// counted as the configuration validator counts them (not in UTF-16 units, as
// QLineEdit::setMaxLength does).
class CharacterLimit final : public QValidator {
    Q_OBJECT

public:
    CharacterLimit(qsizetype limit, QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;

private:
    qsizetype m_limit;
};

} // namespace tw
