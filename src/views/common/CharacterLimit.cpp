/*
 * Answers Acceptable or Invalid, not Intermediate, so a line edit rejects an over-long edit whole
 * instead of truncating it.
 */
#include "views/common/CharacterLimit.h"

#include "core/config/Validation.h"

namespace tw {

CharacterLimit::CharacterLimit(qsizetype limit, QObject* parent)
    : QValidator(parent)
    , m_limit(limit) {}

QValidator::State CharacterLimit::validate(QString& input, int&) const {
    return ConfigValidator::characterCount(input) <= m_limit ? Acceptable : Invalid;
}

} // namespace tw
