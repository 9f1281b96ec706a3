// Visit report writers: the CSV file byte for byte, the reply checks, and the rule that no
// failure leaves a half-written file. The workbook's cells are read back by check_workbook.py.

#include "report/VisitReport.h"
#include "FailureOf.h"
#include "platform/AppError.h"
#include "platform/JsonUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifndef Q_OS_WIN
#include <csignal>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

Json Visit(int id = 41)
{
    return Json{{"id_visita", id},
                {"id_visitant", 7},
                {"nom_visitant", "Anna Puig"},
                {"dni_visitant", "12345678Z"},
                {"empresa_visitant", "Acme"},
                {"descripcio", "Quarterly review"},
                {"data_in", "2024-05-06 09:30:00"},
                {"data_out", "2024-05-06 17:45:10"},
                {"id_visitat", "12"},
                {"nom_visitat", "Marc Soler"},
                {"id_targeta", "305"},
                {"nom_targeta", "(V) Anna Puig - 305"},
                {"is_alive", true}};
}

const std::string kVisitLine =
    "Acme,Anna Puig,Quarterly review,2024-05-06 09:30:00,2024-05-06 17:45:10,Marc Soler,305,(V) Anna Puig - 305\r\n";

std::string Reply(const std::vector<Json>& rows)
{
    Json reply{{"result", true}, {"rows", Json::array()}};
    for (const Json& r : rows)
        reply["rows"].push_back(r);
    return reply.dump();
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

std::string HeaderLine() { return std::string(kVisitCsvHeader) + "\r\n"; }

class ReportFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // Files of the folder: a failed save must leave no temporary file behind.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    std::string csvOf(const std::vector<Json>& rows)
    {
        const QString p = path("out.csv");
        EXPECT_TRUE(WriteVisitsCsv(QString::fromStdString(Reply(rows)), p));
        return ReadAll(p).toStdString();
    }
};

// ---------------------------------------------------------------- CSV layout

TEST_F(ReportFiles, CsvHasHeaderThenOneLinePerVisitInReplyOrderEachEndingCrLf)
{
    Json second = Visit(42);
    second["empresa_visitant"] = "Beta";
    second["nom_targeta"] = "";
    second["id_targeta"] = "";
    EXPECT_EQ(csvOf({Visit(), second}),
              "visitor_company, visitor_name, description, from, to, visit_to, card_id, card_name\r\n" + kVisitLine +
                  "Beta,Anna Puig,Quarterly review,2024-05-06 09:30:00,2024-05-06 17:45:10,Marc Soler,,\r\n");
}

TEST_F(ReportFiles, CsvOfNoVisitsIsTheHeaderLineOnly) { EXPECT_EQ(csvOf({}), HeaderLine()); }

TEST_F(ReportFiles, CsvMembersAreTakenByNameWhateverTheirOrderInTheRow)
{
    const Json v = Visit();
    Json reversed = Json::object();
    for (auto it = v.crbegin(); it != v.crend(); ++it)
        reversed[it.key()] = it.value();
    reversed["extra_member"] = "ignored";
    EXPECT_EQ(csvOf({reversed}), HeaderLine() + kVisitLine);
}

// Only a separator, a quote or a line break makes a field quoted; everything else is as sent.
TEST_F(ReportFiles, CsvQuotesOnlyValuesThatWouldBreakTheLine)
{
    const struct {
        const char* value;
        const char* field;
    } cases[] = {
        {"plain text", "plain text"},
        {"Fusteria, S.A.", "\"Fusteria, S.A.\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},
        {"line one\r\nline two", "\"line one\r\nline two\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"cr\ronly", "\"cr\ronly\""},
        {"  spaced  ", "  spaced  "},
        {"semi;colon\ttab 'single'", "semi;colon\ttab 'single'"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Json v = Visit();
        v["descripcio"] = c.value;
        EXPECT_EQ(csvOf({v}), HeaderLine() + "Acme,Anna Puig," + c.field +
                                  ",2024-05-06 09:30:00,2024-05-06 17:45:10,Marc Soler,305,(V) Anna Puig - 305\r\n")
            << "value: " << c.value;
    }
}

// The service's values are read as text whatever their JSON type.
TEST_F(ReportFiles, CsvWritesNonStringMembersAsTheirText)
{
    const struct {
        Json value;
        const char* field;
    } cases[] = {
        {306, "306"},      {-1, "-1"},     {1.5, "1.5"},
        {nullptr, "null"}, {true, "true"}, {Json::parse(R"({"a":1,"b":"x"})"), "\"{\"\"a\"\":1,\"\"b\"\":\"\"x\"\"}\""},
    };
    for (const auto& c : cases) {
        Json v = Visit();
        v["id_targeta"] = c.value;
        EXPECT_EQ(csvOf({v}), HeaderLine() +
                                  "Acme,Anna Puig,Quarterly review,2024-05-06 09:30:00,2024-05-06 17:45:10,Marc Soler," +
                                  c.field + ",(V) Anna Puig - 305\r\n")
            << c.value.dump();
    }
}

#ifndef Q_OS_WIN
TEST_F(ReportFiles, CsvIsUtf8WithoutByteOrderMark)
{
    Json v = Visit();
    v["nom_visitant"] = "Jordi Martí Ñúñez 日本";
    const std::string csv = csvOf({v});
    EXPECT_EQ(csv.rfind("visitor_company", 0), 0u) << "the file must start with the header, no byte-order mark";
    EXPECT_NE(csv.find("Acme,Jordi Mart\xC3\xAD \xC3\x91\xC3\xBA\xC3\xB1"
                       "ez \xE6\x97\xA5\xE6\x9C\xAC,"),
              std::string::npos);
}
#endif

TEST_F(ReportFiles, CsvReplacesAnExistingFileWithoutAsking)
{
    const QString p = path("out.csv");
    WriteAll(p, QByteArray(100000, 'x'));
    ASSERT_TRUE(WriteVisitsCsv(QString::fromStdString(Reply({Visit()})), p));
    EXPECT_EQ(ReadAll(p).toStdString(), HeaderLine() + kVisitLine);
    EXPECT_EQ(entries(), QStringList{"out.csv"});
}

// ---------------------------------------------------------------- the reply

// A reply whose "result" does not read as true writes nothing and keeps what was there.
TEST_F(ReportFiles, ReplyWithoutTrueResultWritesNothing)
{
    const char* replies[] = {
        R"({"result":false,"status":"NOK","message":"x","rows":[]})",
        R"({"result":"FALSE","rows":[]})",
        R"({"result":0,"rows":[]})",
        R"({"result":"maybe","rows":[]})",
        R"({"rows":[]})",
        R"({"result":{"a":true},"rows":[]})",
        R"({"result":[true],"rows":[]})",
        R"({"result":null,"rows":[]})",
        R"({"rows":[5,{"id_visita":1}],"status":"NOK","result":false})",
    };
    const QString csv = path("old.csv");
    const QString xlsx = path("old.xlsx");
    WriteAll(csv, "earlier csv");
    WriteAll(xlsx, "earlier workbook");
    for (const char* reply : replies) {
        EXPECT_FALSE(TVisitReport::FromReplyUtf8(reply).has_value()) << reply;
        EXPECT_FALSE(WriteVisitsCsv(QString::fromUtf8(reply), csv)) << reply;
        EXPECT_FALSE(WriteVisitsXlsx(QString::fromUtf8(reply), xlsx, true)) << reply;
        EXPECT_FALSE(WriteVisitsCsv(QString::fromUtf8(reply), path("new.csv"))) << reply;
    }
    EXPECT_EQ(ReadAll(csv), "earlier csv");
    EXPECT_EQ(ReadAll(xlsx), "earlier workbook");
    EXPECT_EQ(entries(), (QStringList{"old.csv", "old.xlsx"}));
}

TEST_F(ReportFiles, ResultReadsAsTrueInEveryAcceptedForm)
{
    for (const char* result : {"true", "\"TRUE\"", "\"True\"", "1", "2"}) {
        const std::string reply = std::string(R"({"result":)") + result + R"(,"rows":[]})";
        const auto report = TVisitReport::FromReplyUtf8(reply);
        ASSERT_TRUE(report.has_value()) << reply;
        EXPECT_EQ(report->visitCount(), 0u);
    }
}

// A malformed reply fails with a message a person can act on, and no earlier file is touched:
// every row is checked before anything is written.
TEST_F(ReportFiles, MalformedReplyFailsAndLeavesEarlierFilesAsTheyWere)
{
    Json lacking = Visit(42);
    lacking.erase("data_out");
    Json lackingNoId = Visit();
    lackingNoId.erase("id_visita");
    lackingNoId.erase("nom_targeta");
    // A read member holding an object sends the reply through the document reader, which must
    // make the same checks.
    Json objectValued = Visit(7);
    objectValued["nom_visitant"] = Json{{"first", "Anna"}};
    const struct {
        std::string reply;
        std::vector<std::string> says;
    } cases[] = {
        {"not json", {"The reply of \"/visites\" cannot be read, so nothing was written: Invalid JSON"}},
        {"[1,2]", {"cannot be read", "an object was expected"}},
        {R"({"result":true})", {"has no \"rows\"", "nothing was written", "visit service is up to date"}},
        {R"({"result":true,"rows":{"a":1}})", {"\"rows\"", "is not a list of visits"}},
        {Reply({Visit(), Json(5)}), {"Visit 2 of the reply", "is not a visit record"}},
        {Reply({Visit(), lacking, Visit(43)}),
         {"Visit 2 (id_visita 42) of the reply of \"/visites\" lacks the member \"data_out\""}},
        {Reply({lackingNoId}), {"Visit 1 of the reply of \"/visites\" lacks the member \"nom_targeta\""}},
        {R"({"rows":[{"id_visita":"9","extra":{"empresa_visitant":"x"}}],"result":true})",
         {"Visit 1 (id_visita 9) of the reply of \"/visites\" lacks the member \"empresa_visitant\""}},
        {R"({"result":true,"rows":[{"empresa_visitant":"a"}], "x":)", {"cannot be read", "Invalid JSON"}},
        {Reply({objectValued, Json(5)}), {"Visit 2 of the reply", "is not a visit record"}},
        {Reply({objectValued, Json::array({1})}), {"Visit 2 of the reply", "is not a visit record"}},
        {Reply({objectValued, lacking}),
         {"Visit 2 (id_visita 42) of the reply of \"/visites\" lacks the member \"data_out\""}},
        {Reply({lackingNoId, objectValued}), {"Visit 1 of the reply of \"/visites\" lacks the member \"nom_targeta\""}},
    };
    const QString csv = path("old.csv");
    const QString xlsx = path("old.xlsx");
    WriteAll(csv, "earlier csv");
    WriteAll(xlsx, "earlier workbook");
    for (const auto& c : cases) {
        for (int kind = 0; kind < 2; ++kind) {
            try {
                if (kind == 0)
                    WriteVisitsCsv(QString::fromStdString(c.reply), csv);
                else
                    WriteVisitsXlsx(QString::fromStdString(c.reply), xlsx, true);
                ADD_FAILURE() << "no failure for " << c.reply;
            } catch (const AppError& e) {
                for (const std::string& part : c.says)
                    EXPECT_NE(e.message().toStdString().find(part), std::string::npos)
                        << e.message().toStdString() << "\nshould say: " << part;
            }
        }
    }
    EXPECT_EQ(ReadAll(csv), "earlier csv");
    EXPECT_EQ(ReadAll(xlsx), "earlier workbook");
    EXPECT_EQ(entries(), (QStringList{"old.csv", "old.xlsx"}));
}

// ---------------------------------------------------------------- saving

TEST_F(ReportFiles, ExistingWorkbookIsKeptUnlessOverwritingIsAllowed)
{
    const QString p = path("report.xlsx");
    WriteAll(p, "earlier workbook");
    const QString reply = QString::fromStdString(Reply({Visit()}));
    try {
        WriteVisitsXlsx(reply, p, false);
        FAIL() << "an existing workbook was replaced without leave";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), WorkbookExistsMessage(p));
        EXPECT_EQ(e.message(), QStringLiteral("The file \"%1\" already exists.").arg(QDir::toNativeSeparators(p)));
        EXPECT_EQ(OverwriteQuestion(e.message()), e.message() + "\r\nDo you want to overwrite it?");
    }
    EXPECT_EQ(ReadAll(p), "earlier workbook");
    EXPECT_EQ(entries(), QStringList{"report.xlsx"});

    ASSERT_TRUE(WriteVisitsXlsx(reply, p, true));
    EXPECT_TRUE(ReadAll(p).startsWith("PK\x03\x04")) << "a workbook (zip) was expected";
    EXPECT_EQ(entries(), QStringList{"report.xlsx"});
}

TEST_F(ReportFiles, NewWorkbookIsWrittenWithoutLeaveToOverwrite)
{
    const QString p = path("fresh.xlsx");
    ASSERT_TRUE(WriteVisitsXlsx(QString::fromStdString(Reply({})), p, false));
    EXPECT_TRUE(ReadAll(p).startsWith("PK\x03\x04"));
    EXPECT_EQ(entries(), QStringList{"fresh.xlsx"});
}

// A cell the workbook cannot hold fails the save part-way through the rows; the earlier file
// stays and no temporary file is left. The save that lets the text go as it writes (the admin
// tool's) names the same visit, though the visits before it are no longer held.
TEST_F(ReportFiles, WorkbookFailingPartWayLeavesTheEarlierFile)
{
    std::vector<Json> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back(Visit(100 + i));
    rows[10]["descripcio"] = std::string(40000, 'd');
    const std::string reply = Reply(rows);
    for (const bool releasing : {false, true}) {
        SCOPED_TRACE(releasing ? "releasing" : "const");
        const QString p = path("report.xlsx");
        WriteAll(p, "earlier workbook");
        auto report = TVisitReport::FromReplyUtf8(reply);
        ASSERT_TRUE(report);
        try {
            if (releasing)
                std::move(*report).SaveXlsxReleasing(p, true);
            else
                report->SaveXlsx(p, true);
            FAIL() << "a 40000-character cell was accepted";
        } catch (const AppError& e) {
            EXPECT_NE(e.message().indexOf("visit 11, member \"descripcio\""), -1) << e.message().toStdString();
            EXPECT_NE(e.message().indexOf("32,767"), -1) << e.message().toStdString();
        }
        EXPECT_EQ(report->visitCount(), releasing ? 0u : 20u);
        EXPECT_EQ(ReadAll(p), "earlier workbook");
        EXPECT_EQ(entries(), QStringList{"report.xlsx"});
    }
}

#ifndef Q_OS_WIN
// A disk that takes no more (here a file size limit, which fails a write as a full disk does) fails
// the export and keeps the earlier file, not one cut short in its place. Run in a child process, so
// the limit is its own.
TEST_F(ReportFiles, CsvTheDiskRefusesFailsAndLeavesTheEarlierFile)
{
    const QString p = path("report.csv");
    WriteAll(p, "earlier csv");
    const QString reply = QString::fromStdString(Reply({Visit(), Visit(42), Visit(43)}));
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the process
        const rlimit limit{64, 64};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteVisitsCsv(reply, p);
            ::_exit(0);
        } catch (const AppError&) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2) << "the export reported success";
    EXPECT_EQ(ReadAll(p), "earlier csv");
    EXPECT_EQ(entries(), QStringList{"report.csv"});
}
#endif

// A target that cannot be written fails with the platform's reason and creates nothing.
TEST_F(ReportFiles, UnwritableTargetFailsAndCreatesNothing)
{
    const QString reply = QString::fromStdString(Reply({Visit()}));
    QDir(dir.path()).mkdir("taken.csv");
    QDir(dir.path()).mkdir("taken.xlsx");
    const struct {
        QString target;
        bool xlsx;
    } cases[] = {
        {path("missing/out.csv"), false},
        {path("missing/out.xlsx"), true},
        {path("taken.csv"), false},
        {path("taken.xlsx"), true},
    };
    for (const auto& c : cases) {
        try {
            if (c.xlsx)
                WriteVisitsXlsx(reply, c.target, true);
            else
                WriteVisitsCsv(reply, c.target);
            ADD_FAILURE() << "no failure for " << c.target.toStdString();
        } catch (const AppError& e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(c.target))) << e.message().toStdString();
        }
    }
    EXPECT_EQ(entries(), (QStringList{"taken.csv", "taken.xlsx"}));
    EXPECT_TRUE(QFileInfo(path("taken.csv")).isDir());
    EXPECT_TRUE(QFileInfo(path("taken.xlsx")).isDir());
}

#ifndef Q_OS_WIN
// Needs an account that folder permissions apply to (not root).
// Folder permissions do not bind root (as CI runs): there the writes run in a child that has
// dropped to the unprivileged user "nobody", for whom the folder is readable but not writable.
TEST_F(ReportFiles, ReadOnlyFolderKeepsTheEarlierFiles)
{
    const QString csv = path("old.csv");
    const QString xlsx = path("old.xlsx");
    WriteAll(csv, "earlier csv");
    WriteAll(xlsx, "earlier workbook");
    ::chmod(QFile::encodeName(dir.path()).constData(), 0555);
    const QString reply = QString::fromStdString(Reply({Visit()}));
    const auto bothRefused = [&] {
        int refused = 0;
        for (int kind = 0; kind < 2; ++kind) {
            try {
                if (kind == 0)
                    WriteVisitsCsv(reply, csv);
                else
                    WriteVisitsXlsx(reply, xlsx, true);
            } catch (const AppError&) {
                ++refused;
            }
        }
        return refused;
    };
    if (::geteuid() != 0) {
        EXPECT_EQ(bothRefused(), 2);
    } else {
        constexpr uid_t kNobody = 65534;
        const QByteArray folder = QFile::encodeName(dir.path());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(90);
            if (::access(folder.constData(), R_OK | X_OK) != 0)
                ::_exit(91); // the folder cannot be reached at all: that would prove nothing
            ::_exit(bothRefused() == 2 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 90) << "could not drop to the user nobody";
        ASSERT_NE(WEXITSTATUS(status), 91) << "the unprivileged user cannot reach " << dir.path().toStdString();
        EXPECT_EQ(WEXITSTATUS(status), 0) << "a write into the read-only folder succeeded";
    }
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    EXPECT_EQ(ReadAll(csv), "earlier csv");
    EXPECT_EQ(ReadAll(xlsx), "earlier workbook");
    EXPECT_EQ(entries(), (QStringList{"old.csv", "old.xlsx"}));
}

// The temporary file is private; the finished workbook has the permissions of any new file of
// the user, or keeps those of the file it replaces.
TEST_F(ReportFiles, WorkbookGetsTheUsualPermissions)
{
    const QString reply = QString::fromStdString(Reply({Visit()}));
    const mode_t old = ::umask(022);
    const QString fresh = path("fresh.xlsx");
    ASSERT_TRUE(WriteVisitsXlsx(reply, fresh, false));
    const QString kept = path("kept.xlsx");
    WriteAll(kept, "x");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    ASSERT_TRUE(WriteVisitsXlsx(reply, kept, true));
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

TEST(VisitReport, FieldsHoldTheTextOfEachMember)
{
    Json v = Visit();
    v["nom_visitant"] = "Àlex Ibáñez";
    const auto report = TVisitReport::FromReplyUtf8(Reply({Visit(), v}));
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->visitCount(), 2u);
    EXPECT_EQ(report->field(1, TVisitReport::NomVisitant), "Àlex Ibáñez");
    EXPECT_EQ(report->field(0, TVisitReport::DataIn), "2024-05-06 09:30:00");
    EXPECT_EQ(report->field(1, TVisitReport::NomTargeta), "(V) Anna Puig - 305");
    EXPECT_STREQ(TVisitReport::FieldName(TVisitReport::IdTargeta), "id_targeta");
}

// A read member that is a list or object sends the reply through the document reader, which
// recurses once per level: nesting beyond any real reply is refused, not a crash. Nesting in a
// member the report does not read never reaches that reader and is still accepted.
TEST(VisitReport, DeeplyNestedMemberIsRefusedRatherThanExhaustingTheStack)
{
    const auto nested = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const auto withDescription = [](const std::string& value) {
        std::string reply = Reply({Visit()});
        const std::string plain = "\"Quarterly review\"";
        return reply.replace(reply.find(plain), plain.size(), value);
    };
    // The reply, "rows" and the row are three levels: a description of 253 lists ends at level 256.
    const auto deepest = TVisitReport::FromReplyUtf8(withDescription(nested(253)));
    ASSERT_TRUE(deepest.has_value());
    EXPECT_EQ(deepest->field(0, TVisitReport::Descripcio), nested(253));

    const std::string tooDeep = withDescription(nested(254));
    const std::string farTooDeep = withDescription(nested(1000000));
    for (const std::string* reply : {&tooDeep, &farTooDeep})
        EXPECT_EQ(FailureOf([&] { TVisitReport::FromReplyUtf8(*reply); }).toStdString(),
                  "The reply of \"/visites\" cannot be read, so nothing was written: "
                  "Invalid JSON: nested more than 256 levels deep");

    Json unread = Visit();
    unread["extra"] = "@";
    std::string reply = Reply({unread});
    reply.replace(reply.find("\"@\""), 3, nested(1000000));
    const auto report = TVisitReport::FromReplyUtf8(reply);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->field(0, TVisitReport::Descripcio), "Quarterly review");
}

} // namespace
