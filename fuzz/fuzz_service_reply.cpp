// The remote services' shared request core: the reply envelope ("result", "status", "message")
// and the HTTP error handler on any reply body. Both are private to the core's unit, so the unit
// is compiled into this target with its private members opened.

#include "platform/AppError.h"
#include "platform/HttpClient.h"
#include "platform/JsonUtil.h"

#include <QString>
#include <utility>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#define private public
#include "platform/RestServiceCore.h"
#undef private
#pragma clang diagnostic pop

#include "../src/platform/RestServiceCore.cpp"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const TRestServiceCore core(RemoteServiceSettings{QStringLiteral("https://127.0.0.1:1"), {}, {}, {}},
                                       HttpOptions{}, QStringLiteral("visit service"));
    HttpReply reply;
    reply.status = 200;
    reply.body = FuzzSupport::Bytes(data, size);
    try {
        (void)JsonUtil::Compact(core.ReadEnvelope(reply));
    } catch (const AppError&) {
    }
    reply.status = 500;
    try {
        core.RESTRequestHTTPProtocolError(reply);
    } catch (const AppError&) {
    }
    return 0;
}
