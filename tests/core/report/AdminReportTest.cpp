// duroraz-admin report: fetches "/visites" over real HTTP from a loopback peer and writes the file.

#include "CaptureServer.h"
#include "TempConfig.h"
#include "admin/AdminCommands.h"
#include "platform/Comuns.h"
#include "platform/JsonUtil.h"
#include "report/LlistatVisitesWriters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Sets only the body and leaves the other reply fields at their defaults.
CannedReply Answer(const char* body)
{
    CannedReply r;
    r.body = body;
    return r;
}

// One visit. Its description contains a comma, which forces quoting in the CSV.
const char* kReply = R"({"result":true,"rows":[
 {"id_visita":41,"id_visitant":7,"nom_visitant":"Anna Puig","dni_visitant":"12345678Z","empresa_visitant":"Acme",
  "descripcio":"Review, room 2","data_in":"2024-05-06 09:30:00","data_out":"2024-05-06 17:45:10","id_visitat":"12",
  "nom_visitat":"Marc Soler","id_targeta":"305","nom_targeta":"(V) Anna Puig - 305","is_alive":true}]})";

// Gives each test a temporary configuration that points the visit service at a loopback server,
// and a separate directory for the exported files. Tests call the command through run() and then
// look at its exit code, its two output texts, the requests received and the files written.
class AdminReportCommand : public TempConfig {
protected:
    void SetUp() override
    {
        // The base set-up comes first because userDir() is used right after it.
        TempConfig::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Opening a file for writing does not create missing directories.
        QDir().mkpath(userDir() + QStringLiteral("/duroraz"));
        QFile ini(userDir() + QStringLiteral("/duroraz/deployment.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Only the visit service points at the capture server; the app service gets a different
        // address.
        ini.write(QStringLiteral("[visit-service]\nurl = %1/api_services/acs_visitor/src/public\nuser = admin\n"
                                 "password = %2\n[app-service]\nurl = http://127.0.0.1:9\nuser = admin\npassword = x\n"
                                 "[security]\npwd-security-string = ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef\n")
                      .arg(QString::fromStdString(server.baseUrl()), QString(64, QLatin1Char('a')))
                      .toUtf8());
        // Closing flushes the text to disk before the command reads the file.
        ini.close();
        // This id comes back as id_license in the request body that the first test checks.
        TDM_Comuns::WriteClientId(QStringLiteral("LIC-7"));
        server.setDefault(Answer(kReply));
    }

    int run(const QStringList& args)
    {
        // Cleared on each call, so a test that runs the command several times sees only the output
        // of the last run.
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        const int rc = AdminReport(args, AdminIo{o, e});
        // The streams may buffer, so they are flushed before the strings are examined.
        o.flush();
        e.flush();
        return rc;
    }

    QByteArray read(const QString& path)
    {
        QFile f(path);
        // The marker tells a missing file from an empty one and shows up clearly in a failed
        // comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    CaptureServer server;
    QTemporaryDir dir;
    QString out, err;
};

TEST_F(AdminReportCommand, FetchesTheWholeDaysOfTheRangeAndWritesTheCsv)
{
    const QString csv = dir.filePath("may.csv");
    ASSERT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--csv", csv}), 0) << err.toStdString();
    ASSERT_EQ(server.count(), 1u);
    const CapturedRequest r = server.last();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path(), "/api_services/acs_visitor/src/public/visites");
    // The last day counts in full: the range runs from 00:00:00 on the first date to 23:59:59 on
    // the second.
    EXPECT_EQ(
        JsonUtil::Parse(r.body),
        Json({{"id_license", "LIC-7"}, {"data_in", "2024-05-01T00:00:00.000Z"}, {"data_out", "2024-05-31T23:59:59.000Z"}}));
    // Lines end in CR LF, the last one included, and only the field with the comma is quoted.
    EXPECT_EQ(read(csv).toStdString(), std::string(kVisitCsvHeader) +
                                           "\r\nAcme,Anna Puig,\"Review, room 2\",2024-05-06 09:30:00,"
                                           "2024-05-06 17:45:10,Marc Soler,305,(V) Anna Puig - 305\r\n");
    EXPECT_TRUE(out.contains("1 visits")) << out.toStdString();
}

TEST_F(AdminReportCommand, KeepsAnExistingWorkbookUnlessToldToOverwrite)
{
    const QString xlsx = dir.filePath("may.xlsx");
    QFile old(xlsx);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("earlier workbook");
    old.close();

    EXPECT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--xlsx", xlsx}), 1);
    EXPECT_TRUE(err.contains(WorkbookExistsMessage(xlsx))) << err.toStdString();
    EXPECT_TRUE(err.contains("--overwrite"));
    EXPECT_EQ(read(xlsx), "earlier workbook");
    // The existing file has to be noticed before the service is asked, not when the workbook is
    // written.
    EXPECT_EQ(server.count(), 0u) << "a refused export should not fetch";

    // The options come in a different order from the first call, so their position must not
    // matter.
    ASSERT_EQ(run({"--overwrite", "--xlsx", xlsx, "--from", "2024-05-01", "--to", "2024-05-31"}), 0) << err.toStdString();
    // An xlsx file is a ZIP archive, and these four bytes open its first entry. They also show
    // that the old text is gone.
    EXPECT_TRUE(read(xlsx).startsWith("PK\x03\x04"));
}

// The program itself opens the workbook library only when it writes a workbook.
TEST_F(AdminReportCommand, TheProgramWritesTheWorkbookAndTheCsv)
{
    for (const char* kind : {"--xlsx", "--csv"}) {
        // mid(1) drops one dash, giving "program-xlsx" and "program-csv". Neither name has an
        // extension, so the option alone selects the format.
        const QString file = dir.filePath(QStringLiteral("program") + QLatin1String(kind).mid(1));
        QProcess p;
        p.start(QStringLiteral(DURORAZ_ADMIN_PROGRAM), {"report", "--from", "2024-05-01", "--to", "2024-05-31", kind, file});
        ASSERT_TRUE(p.waitForFinished()) << kind;
        EXPECT_EQ(p.exitCode(), 0) << kind << ": " << p.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  QStringLiteral("1 visits from 2024-05-01 to 2024-05-31 written to %1\n").arg(file));
        const QByteArray written = read(file);
        // kind is a C string; the string_view makes this compare characters and not addresses.
        if (kind == std::string_view("--xlsx")) {
            EXPECT_TRUE(written.startsWith("PK\x03\x04"));
            // Entry names are stored uncompressed in a ZIP archive, so the path can be found in
            // the raw bytes.
            EXPECT_TRUE(written.contains("xl/worksheets/sheet1.xml"));
        } else {
            EXPECT_TRUE(written.startsWith(kVisitCsvHeader)) << written.toStdString();
        }
    }
    // One fetch for each run of the program.
    EXPECT_EQ(server.count(), 2u);
}

TEST_F(AdminReportCommand, ServiceFailureIsShownWithTheReportsPrefixAndWritesNothing)
{
    server.setDefault(Answer(R"({"result":false,"status":"NOK","message":"unknown client"})"));
    const QString csv = dir.filePath("may.csv");
    // A failure of the service exits with 1, whereas wrong arguments exit with 2.
    EXPECT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--csv", csv}), 1);
    EXPECT_EQ(err.trimmed(), "Visit Report -> CSV -> Error Message:ERROR POST-> apiVisitor.Visites:NOK: unknown client");
    EXPECT_FALSE(QFile::exists(csv));

    // A reply that claims success but has no rows is an error too, not an empty report.
    server.setDefault(Answer(R"({"result":true})"));
    EXPECT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--xlsx", dir.filePath("may.xlsx")}), 1);
    EXPECT_TRUE(err.startsWith("Visit Report -> XLS -> Error Message:The reply of \"/visites\" has no \"rows\""))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("may.xlsx")));
}

TEST_F(AdminReportCommand, WrongArgumentsAreRefusedBeforeAnyRequest)
{
    const QString f = dir.filePath("x.csv");
    // Each entry pairs an argument list with a part of the message it must produce. "2024-5-1"
    // fails because month and day need two digits, and "2024-02-30" because that day does not
    // exist.
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"--to", "2024-05-31", "--csv", f}, "--from and --to are both needed"},
        {{"--from", "2024-5-1", "--to", "2024-05-31", "--csv", f}, "--from is not a date"},
        {{"--from", "2024-05-01", "--to", "2024-02-30", "--csv", f}, "--to is not a date"},
        {{"--from", "2024-05-31", "--to", "2024-05-01", "--csv", f}, "is before --from"},
        {{"--from", "2024-05-01", "--to", "2024-05-31"}, "give one of --csv FILE and --xlsx FILE"},
        {{"--from", "2024-05-01", "--to", "2024-05-31", "--csv", f, "--xlsx", f}, "give one of"},
        {{"--from", "2024-05-01", "--to", "2024-05-31", "--csv"}, "--csv needs a value"},
        {{"--from", "2024-05-01", "--from", "2024-05-02", "--to", "2024-05-31", "--csv", f}, "given twice"},
        {{"--from", "2024-05-01", "--to", "2024-05-31", "--csv", f, "--pdf"}, "unknown argument: --pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(run(c.args), 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_TRUE(err.contains("usage: duroraz-admin report"));
    }
    // Checked once after all the cases: none of them may have contacted the service or created the
    // file.
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(QFile::exists(f));
}

} // namespace
