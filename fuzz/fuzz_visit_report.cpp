// The visit report: FromReply on any reply text, then both writers into a scratch folder.

#include "report/LlistatVisitesWriters.h"

#include "platform/AppError.h"

#include "FuzzSupport.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = FuzzSupport::ScratchFolder();
    try {
        const std::string_view utf8(reinterpret_cast<const char*>(data), size);
        std::optional<TVisitReport> report = TVisitReport::FromReplyUtf8(utf8);
        const std::optional<TVisitReport> viaText = TVisitReport::FromReply(QString::fromUtf8(utf8.data(), qsizetype(size)));
        if (report.has_value() != viaText.has_value())
            std::abort();
        if (!report)
            return 0;
        for (size_t v = 0; v < report->visitCount(); ++v)
            for (int f = 0; f < TVisitReport::kFieldCount; ++f)
                (void)report->field(v, TVisitReport::Field(f));
        report->SaveCsv(folder + QStringLiteral("/visits.csv"));
        report->SaveXlsx(folder + QStringLiteral("/visits.xlsx"), true);
    } catch (const AppError&) {
    }
    return 0;
}
