/*
 * Raises failures and turns the one being handled into text, whatever its type.
 */
#include "platform/AppError.h"

#include <utility>

AppError::AppError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}

void RaiseError(const QString& message) { throw AppError(message); }

QString CurrentErrorText()
{
    try {
        // Throwing again lets the handlers sort by type; AppError precedes its base class so that
        // its own text is used.
        throw;
    } catch (const AppError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

void RethrowWithPrefix(const QString& prefix) { throw AppError(prefix + CurrentErrorText()); }
