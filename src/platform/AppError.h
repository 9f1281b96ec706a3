#pragma once
// The one failure type of the system: an exception carrying a message text.
// A layer either lets it pass unchanged or wraps it as prefix + caught text.

#include <QByteArray>
#include <QString>
#include <exception>

class AppError : public std::exception {
public:
    explicit AppError(QString message);
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

[[noreturn]] void RaiseError(const QString& message);

// Text of the failure being handled; call only inside a catch block.
QString CurrentErrorText();

// Inside a catch block: raise a new AppError whose text is prefix + the caught text, exactly.
[[noreturn]] void RethrowWithPrefix(const QString& prefix);
