/*
 * Builds the exception text on request and keeps it in the object, so the returned pointer stays
 * valid after the call.
 */
#include "Validation.h"

namespace tw {

const char* ValidationIssue::what() const noexcept {
    m_what = description().toUtf8();
    return m_what.constData();
}

} // namespace tw
