// duroraz-admin report --from YYYY-MM-DD --to YYYY-MM-DD (--csv FILE | --xlsx FILE) [--overwrite]
// The desk's visit report without the desk, so that a site can schedule its monthly export.

#include "admin/AdminCommands.h"
#include "admin/ReportFile.h"

#include "config/DeploymentSettings.h"
#include "platform/AppError.h"
#include "platform/Comuns.h"
#include "platform/CurlOnDemand.h"
#include "platform/IsoDay.h"
#include "report/VisitReport.h"
#include "services/apiVisitor.h"

#include <QDate>
#include <QFileInfo>

#include <optional>

namespace {

// Fetches the visits of a date range and saves them as CSV or as a workbook. All arguments are
// checked first, with 2 for a mistake; then the reply is read in a single pass into a report
// object, which writes the file. Failures after the argument checks, including a workbook that
// already exists, return 1.
const char* const kUsage =
    "usage: duroraz-admin report --from YYYY-MM-DD --to YYYY-MM-DD (--csv FILE | --xlsx FILE) [--overwrite]\n";

int UsageError(AdminIo io, const QString& problem)
{
    io.err << problem << '\n' << kUsage;
    return 2;
}

std::optional<QDate> ReadDate(const QString& text)
{
    const QDate d = IsoDayFromText(text);
    if (!d.isValid() || text.size() != 10)
        return std::nullopt;
    return d;
}

} // namespace

int AdminReport(const QStringList& args, AdminIo io)
{
    QString fromText, toText, csv, xlsx;
    bool overwrite = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (a == QLatin1String("--overwrite")) {
            overwrite = true;
            continue;
        }
        QString* target = a == QLatin1String("--from")   ? &fromText
                          : a == QLatin1String("--to")   ? &toText
                          : a == QLatin1String("--csv")  ? &csv
                          : a == QLatin1String("--xlsx") ? &xlsx
                                                         : nullptr;
        if (!target)
            return UsageError(io, QStringLiteral("unknown argument: %1").arg(a));
        if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
            return UsageError(io, QStringLiteral("%1 needs a value").arg(a));
        if (!target->isEmpty())
            return UsageError(io, QStringLiteral("%1 is given twice").arg(a));
        *target = args.at(++i);
    }
    if (fromText.isEmpty() || toText.isEmpty())
        return UsageError(io, QStringLiteral("--from and --to are both needed"));
    const auto from = ReadDate(fromText);
    const auto to = ReadDate(toText);
    if (!from)
        return UsageError(io, QStringLiteral("--from is not a date YYYY-MM-DD: %1").arg(fromText));
    if (!to)
        return UsageError(io, QStringLiteral("--to is not a date YYYY-MM-DD: %1").arg(toText));
    if (*to < *from)
        return UsageError(io, QStringLiteral("--to (%1) is before --from (%2)").arg(toText, fromText));
    if (csv.isEmpty() == xlsx.isEmpty())
        return UsageError(io, QStringLiteral("give one of --csv FILE and --xlsx FILE"));

    const bool asCsv = !csv.isEmpty();
    const QString file = asCsv ? csv : xlsx;
    // Checked before fetching, so a refused export costs the service nothing.
    if (const QString refusal = ReportFile::Refusal(file); !refusal.isEmpty()) {
        io.err << refusal << " Nothing was written.\n";
        return 1;
    }
    if (!asCsv && !overwrite && QFileInfo::exists(file)) {
        io.err << WorkbookExistsMessage(file) << " Give --overwrite to replace it.\n";
        return 1;
    }

    try {
        const DeploymentSettings settings = DeploymentSettings::Load();
        std::optional<TDM_apiVisitor> visits;
        visits.emplace(settings.visitService, settings.httpOptions(settings.visitService.caFile),
                       [] { return TDM_Comuns::ReadClientId(); });
        if (asCsv) {
            // Each row is written as its bytes arrive; the reply is not held.
            TVisitCsvStream stream(file);
            visits->Visites_StreamFromTo(*from, *to, stream);
            const auto written = stream.commit();
            if (!written) {
                io.err << "The reply of \"/visites\" does not report success; nothing was written.\n";
                return 1;
            }
            io.out << *written << " visits from " << fromText << " to " << toText << " written to " << file << '\n';
            return 0;
        }
        // The reply's bytes are read once, as they came, envelope and rows in one pass.
        TVisitReportReading reading;
        visits->Visites_ReadFromTo(*from, *to, [&](std::string_view reply) { return reading.read(reply); });
        auto report = reading.take();
        if (!report) {
            io.err << "The reply of \"/visites\" does not report success; nothing was written.\n";
            return 1;
        }
        // The request is over: libcurl and the libraries only it brought (3.2 MB of their mapped
        // and relocated pages) go before the workbook's memory comes on top of them. The client
        // and its handle go first; nothing in this process calls libcurl after this.
        visits.reset();
        CurlUnload();
        const size_t count = report->visitCount();
        ReportFile::Write(file, overwrite,
                          [&](const QString& staging) { std::move(*report).SaveXlsxReleasing(staging, true); });
        io.out << count << " visits from " << fromText << " to " << toText << " written to " << file << '\n';
        return 0;
    } catch (...) {
        // The texts the desk's report shows.
        io.err << (asCsv ? "Visit Report -> CSV -> Error Message:" : "Visit Report -> XLS -> Error Message:")
               << CurrentErrorText() << '\n';
        return 1;
    }
}
