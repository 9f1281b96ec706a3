#pragma once
// The failure text of a call that is expected to fail; a test failure when it succeeds.

#include "platform/AppError.h"

#include <gtest/gtest.h>

#include <QString>
#include <functional>

inline QString FailureOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const AppError& e) {
        return e.message();
    }
    ADD_FAILURE() << "the call was expected to fail";
    return QStringLiteral("<no error>");
}
