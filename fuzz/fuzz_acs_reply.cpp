// The access-control client's reply reading: the first-member-wins parser with its nesting limit,
// the object check, the outcome check (CheckResponse) and writing the reply back as text, as
// Get/Post hand it on. The client's reader and checks are private to its unit, so that unit is
// compiled into this target with its private members opened.

#include "acs_api/Acs_API2_CustomTypes.h"
#include "acs_api/Acs_API_CustomTypes.h"
#include "platform/AppError.h"
#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"

#include <QStringList>
#include <QUrl>
#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#define private public
#include "acs_api/Acs_API.h"
#undef private
#pragma clang diagnostic pop

#include "../src/acs_api/Acs_API.cpp"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HttpReply reply;
    reply.status = 200;
    reply.body = FuzzSupport::Bytes(data, size);
    try {
        const Json parsed = ParseReply(reply.body);
        (void)JsonUtil::Compact(parsed);
        TResponse response;
        TDM_AcsAPI::CheckResponse(response, parsed);
    } catch (const AppError&) {
    }
    try {
        const Json object = TDM_AcsAPI::ReadObject(reply);
        TResponse response;
        TDM_AcsAPI::CheckResponse(response, object);
        if (response.ok && response.code != QLatin1String("0"))
            std::abort();
    } catch (const AppError&) {
    }
    return 0;
}
