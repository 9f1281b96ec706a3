// The access-control records' readers on any reply: parsed as the client parses replies, then
// every record's Load on the document, on each of its members or elements and on the rows under
// "...Collection.rows", as the list operations read them; then the event helpers on the texts read.
// The client's reply parser is private to its unit, so that unit is compiled into this target.

#include "acs_api/Acs_API2_CustomTypes.h"
#include "acs_api/Acs_API_CustomTypes.h"
#include "platform/AppError.h"
#include "platform/JsonUtil.h"

#include "../src/acs_api/Acs_API.cpp"

#include "FuzzSupport.h"

#include <vector>

namespace {

template <typename F>
void Guarded(F&& f)
{
    try {
        f();
    } catch (const AppError&) {
    }
}

void LoadEverything(const Json& jv)
{
    Guarded([&] {
        TIdName r;
        r.Load(jv);
    });
    Guarded([&] {
        T2UserGroup r;
        r.Load(jv);
    });
    Guarded([&] {
        TWiegandFormat r;
        r.Load(jv);
    });
    Guarded([&] {
        TEventType r;
        r.Load(jv);
    });
    Guarded([&] {
        TTnaKey r;
        r.Load(jv, 1);
    });
    Guarded([&] {
        TDevice r;
        r.Load(jv);
        (void)r.Version();
    });
    Guarded([&] {
        TUser r;
        r.Load(jv, true);
        (void)r.FindCustomUserFieldItem(QStringLiteral("1"));
        for (const TIdName& f : r.CampsAfegits())
            (void)r.ExistsCusomUserField(f);
    });
    Guarded([&] { (void)TMarcatge::GetDatetimeZone(jv); });
    Guarded([&] {
        TMarcatge r;
        r.Load(jv);
        Guarded([&] { (void)r.DatetimeZoneFormat(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz")); });
        Guarded([&] { (void)r.HintBigger(QStringLiteral("12345")); });
        Guarded([&] { (void)r.DatetimeBigger(r.ServerDatetime()); });
    });
    Guarded([&] {
        const QString text = JsonUtil::ValueText(jv);
        QDateTime utc;
        if (AcsDate::ReadIso8601(text, utc))
            (void)AcsDate::IsoText(utc);
        (void)AcsDate::ReadUserDate(text);
        int n = 0;
        (void)AcsJson::TryInteger(text, n);
        (void)JsonUtil::TruthValue(text);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Json doc;
    try {
        doc = ParseReply(FuzzSupport::Bytes(data, size));
    } catch (const AppError&) {
        return 0;
    }
    LoadEverything(doc);
    if (doc.is_structured()) {
        for (const Json& member : doc) {
            LoadEverything(member);
            if (member.is_object())
                if (const Json* rows = JsonUtil::FindPath(member, "rows"); rows && rows->is_array())
                    for (const Json& row : *rows)
                        LoadEverything(row);
        }
    }
    return 0;
}
