#pragma once

#include <QString>
#include <exception>

namespace tw {

// Base of every error that reaches the user: it carries the finished sentence to show.
class UserFacingError : public std::exception {
public:
    virtual QString message() const = 0;
    const char* what() const noexcept override {
        m_what = message().toUtf8();
        return m_what.constData();
    }

private:
    mutable QByteArray m_what;
};

} // namespace tw
