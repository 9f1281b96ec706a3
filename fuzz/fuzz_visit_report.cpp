// The visit report: FromReply on any reply text, compared with the document reader it falls back
// on (both must agree on the outcome and on every member's text), then both writers into a
// scratch folder. A reply the quick scan takes must read the same by the JSON library's events,
// success of the envelope included. Those readers are private to their unit, so it is opened here.

// Everything the writers' header includes comes first, so that only its own classes are opened.
#include "platform/RestServiceCore.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wkeyword-macro"
#define private public
#include "report/VisitReport.h"
#undef private
#pragma clang diagnostic pop

#include "platform/AppError.h"
#include "report/VisitReplyScan.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstdlib>

namespace {

enum class Outcome { Fails, Nothing, Report };

Outcome Read(std::optional<TVisitReport> (*reader)(std::string_view), std::string_view reply,
             std::optional<TVisitReport>& report)
{
    try {
        report = reader(reply);
        return report ? Outcome::Report : Outcome::Nothing;
    } catch (const AppError&) {
        return Outcome::Fails;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    std::optional<TVisitReport> report;
    const Outcome outcome = Read(&TVisitReport::FromReplyUtf8, reply, report);

    {
        const char* names[TVisitReport::kFieldCount];
        for (int f = 0; f < TVisitReport::kFieldCount; ++f)
            names[f] = TVisitReport::FieldName(TVisitReport::Field(f));
        std::string text;
        std::vector<size_t> ends;
        if (VisitReplyScan::ReadRows(reply, names, text, ends)) {
            bool envelopeSucceeds = false;
            std::optional<TVisitReport> byEvents;
            try {
                byEvents = TVisitReport::ReadEvents(reply, envelopeSucceeds, TVisitReport());
            } catch (const AppError&) {
                std::abort();
            }
            if (!envelopeSucceeds || !byEvents || byEvents->m_text != text || byEvents->m_ends != ends)
                std::abort();
        }
    }

    // The document reader alone has no nesting limit; it is compared within the limit only.
    if (std::count(reply.begin(), reply.end(), '[') + std::count(reply.begin(), reply.end(), '{') <= 256) {
        std::optional<TVisitReport> viaDom;
        const Outcome domOutcome = Read(&TVisitReport::FromReplyDom, reply, viaDom);
        if (domOutcome != outcome)
            std::abort();
        if (report) {
            if (viaDom->visitCount() != report->visitCount())
                std::abort();
            for (size_t v = 0; v < report->visitCount(); ++v)
                for (int f = 0; f < TVisitReport::kFieldCount; ++f)
                    if (report->field(v, TVisitReport::Field(f)) != viaDom->field(v, TVisitReport::Field(f)))
                        std::abort();
        }
    }
    if (!report)
        return 0;
    const QString folder = FuzzSupport::ScratchFolder();
    try {
        report->SaveCsv(folder + QStringLiteral("/visits.csv"));
        report->SaveXlsx(folder + QStringLiteral("/visits.xlsx"), true);
    } catch (const AppError&) {
    }
    return 0;
}
