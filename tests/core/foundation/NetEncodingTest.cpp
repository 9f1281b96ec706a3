#include "platform/AppError.h"
#include "services/apiNetEncoding.h"

#include <gtest/gtest.h>

TEST(URLDecode, DecodesFormStyleText)
{
    // The cases fix the order of the steps. Plus signs become spaces before percent escapes are
    // decoded, or "%2B" would end as a space. Entities come after, since "%26%2339%3B" first has
    // to become "&#39;".
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("New%20version"), QStringLiteral("New version")},
        {QStringLiteral("a+b++c"), QStringLiteral("a b  c")},
        {QStringLiteral("%2B%2b"), QStringLiteral("++")},
        {QStringLiteral("it&#39;s"), QStringLiteral("it's")},
        {QStringLiteral("it%26%2339%3Bs"), QStringLiteral("it's")},
        {QStringLiteral("Versi%C3%B3%20%E2%82%AC"), QStringLiteral("Versió €")},
        {QStringLiteral("already ó"), QStringLiteral("already ó")},
        {QStringLiteral("[ENG]line%0D%0A[CAT]l%C3%ADnia"), QStringLiteral("[ENG]line\r\n[CAT]línia")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TAPINetEncoding::URLDecode(in), out) << in.toStdString();
}

TEST(URLDecode, MalformedPercentFails)
{
    for (const QString& bad : {QStringLiteral("100%"), QStringLiteral("%2"), QStringLiteral("%zz"), QStringLiteral("a%g1b"),
                               QStringLiteral("%%41")})
        EXPECT_THROW(TAPINetEncoding::URLDecode(bad), AppError) << bad.toStdString();
}
