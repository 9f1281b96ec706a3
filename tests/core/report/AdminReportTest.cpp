// duroraz-admin report: fetches "/visites" over real HTTP from a loopback peer and writes the file.

#include "CaptureServer.h"
#include "FailureOf.h"
#include "TempConfig.h"
#include "admin/AdminCommands.h"
#include "admin/ReportFile.h"
#include "platform/AppError.h"
#include "platform/Comuns.h"
#include "platform/JsonUtil.h"
#include "report/VisitReport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>
#include <vector>

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Runs the report command from its arguments to the written file, with a capture server answering
// as the visit service. The fixture writes a configuration that points to that server, then a test
// either calls the command in process through run() or starts the real program, which reads the
// same configuration. Each run is judged by its exit code, its messages, the file left at the path
// and the number of requests the server saw. One test leaves the command out and calls
// ReportFile::Write directly, so that it can change the path while the report is being written.
CannedReply Answer(const char* body)
{
    CannedReply r;
    r.body = body;
    return r;
}

// A single visit, so the command reports "1 visits". The description holds a comma, which forces
// quotes in the CSV, and the reply has members, such as the ids of the visit and the visitor, that
// must not reach the report.
const char* kReply = R"({"result":true,"rows":[
 {"id_visita":41,"id_visitant":7,"nom_visitant":"Anna Puig","dni_visitant":"12345678Z","empresa_visitant":"Acme",
  "descripcio":"Review, room 2","data_in":"2024-05-06 09:30:00","data_out":"2024-05-06 17:45:10","id_visitat":"12",
  "nom_visitat":"Marc Soler","id_targeta":"305","nom_targeta":"(V) Anna Puig - 305","is_alive":true}]})";

class AdminReportCommand : public TempConfig {
protected:
    void SetUp() override
    {
        // The base class goes first because userDir(), used just below, belongs to it. The folder
        // is made before the file since opening a QFile for writing does not create parent
        // folders.
        TempConfig::SetUp();
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(userDir() + QStringLiteral("/duroraz"));
        QFile ini(userDir() + QStringLiteral("/duroraz/deployment.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // Only the visit service is given the capture server's address, so the server's request
        // count is the number of times the visits were fetched.
        ini.write(QStringLiteral("[visit-service]\nurl = %1/api_services/acs_visitor/src/public\nuser = admin\n"
                                 "password = %2\n[app-service]\nurl = http://127.0.0.1:9\nuser = admin\npassword = x\n"
                                 "[security]\npwd-security-string = ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef\n")
                      .arg(QString::fromStdString(server.baseUrl()), QString(64, QLatin1Char('a')))
                      .toUtf8());
        // Closing flushes the text to disk; the command, and above all the separate program, reads
        // it by path.
        ini.close();
        TDM_Comuns::WriteClientId(QStringLiteral("LIC-7"));
        // A default reply, not a queued one, so a test may run the command any number of times and
        // get the same visit.
        server.setDefault(Answer(kReply));
    }

    // Returns the command's exit code: 0 when the report is written, 1 when the work fails or the
    // target is refused, 2 when the arguments are wrong. Both texts are emptied first, so they
    // hold the output of the latest run only.
    int run(const QStringList& args)
    {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        const int rc = AdminReport(args, AdminIo{o, e});
        o.flush();
        e.flush();
        return rc;
    }

    // The marker tells a file that can't be opened from an empty one, so a comparison with the
    // expected content fails readably in both cases.
    QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    CaptureServer server;
    // Holds the reports and whatever a test plants beside them. It is separate from the
    // configuration folder, so its listing shows only what the tests and the command put there.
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
    // Compared as parsed JSON, so spacing and the order of members don't matter. The last day is
    // included up to 23:59:59: --to 2024-05-31 is sent as that day's final second, not as its
    // midnight.
    EXPECT_EQ(
        JsonUtil::Parse(r.body),
        Json({{"id_license", "LIC-7"}, {"data_in", "2024-05-01T00:00:00.000Z"}, {"data_out", "2024-05-31T23:59:59.000Z"}}));
    // Lines end in CR and LF, the last one included, and only the field with a comma is quoted.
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
    // The content is deliberately no workbook, so any write to the path, even of a valid report,
    // would show in the comparison after the refused run.
    old.write("earlier workbook");
    old.close();

    EXPECT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--xlsx", xlsx}), 1);
    EXPECT_TRUE(err.contains(WorkbookExistsMessage(xlsx))) << err.toStdString();
    EXPECT_TRUE(err.contains("--overwrite"));
    EXPECT_EQ(read(xlsx), "earlier workbook");
    EXPECT_EQ(server.count(), 0u) << "a refused export should not fetch";

    // The flag comes first and the dates last, which shows that the order of the arguments is
    // free. The four bytes checked next open every ZIP archive with content, and an .xlsx workbook
    // is such an archive.
    ASSERT_EQ(run({"--overwrite", "--xlsx", xlsx, "--from", "2024-05-01", "--to", "2024-05-31"}), 0) << err.toStdString();
    EXPECT_TRUE(read(xlsx).startsWith("PK\x03\x04"));
}

// The program itself opens the workbook library only when it writes a workbook.
TEST_F(AdminReportCommand, TheProgramWritesTheWorkbookAndTheCsv)
{
    for (const char* kind : {"--xlsx", "--csv"}) {
        // Dropping one dash gives names such as "program-csv", with no extension, so the kind of
        // report can only come from the option.
        const QString file = dir.filePath(QStringLiteral("program") + QLatin1String(kind).mid(1));
        QProcess p;
        p.start(QStringLiteral(DURORAZ_ADMIN_PROGRAM), {"report", "--from", "2024-05-01", "--to", "2024-05-31", kind, file});
        ASSERT_TRUE(p.waitForFinished()) << kind;
        EXPECT_EQ(p.exitCode(), 0) << kind << ": " << p.readAllStandardError().toStdString();
        EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()),
                  QStringLiteral("1 visits from 2024-05-01 to 2024-05-31 written to %1\n").arg(file));
        const QByteArray written = read(file);
        // The string_view makes this a comparison of text; two plain char pointers would be
        // compared by address.
        if (kind == std::string_view("--xlsx")) {
            EXPECT_TRUE(written.startsWith("PK\x03\x04"));
            // A ZIP archive keeps its entry names uncompressed, so the sheet's name can be found
            // in the raw bytes.
            EXPECT_TRUE(written.contains("xl/worksheets/sheet1.xml"));
        } else {
            EXPECT_TRUE(written.startsWith(kVisitCsvHeader)) << written.toStdString();
        }
    }
    EXPECT_EQ(server.count(), 2u);
}

// Once the reply is read, libcurl and the libraries only it brought are let go before the workbook
// library comes in, as the dynamic loader's own trace shows: libcurl's finalisers run first.
TEST_F(AdminReportCommand, TheProgramLetsLibcurlGoBeforeItWritesTheWorkbook)
{
    const QString file = dir.filePath(QStringLiteral("unloaded.xlsx"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With this value glibc's loader reports on stderr each library it loads and each finaliser it
    // calls. The stream is read whole below, with the program's own messages mixed in.
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("files"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DURORAZ_ADMIN_PROGRAM), {"report", "--from", "2024-05-01", "--to", "2024-05-31", "--xlsx", file});
    ASSERT_TRUE(p.waitForFinished());
    const QString trace = QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << trace.toStdString();
    EXPECT_TRUE(read(file).startsWith("PK\x03\x04"));
    static const QRegularExpression curlFini(QStringLiteral("calling fini: \\S*/libcurl\\.so"));
    // The loader writes "dynamically loaded" for a library opened at run time and "needed by" for
    // one linked in, so a workbook library linked to the program would not match.
    static const QRegularExpression workbookLoad(
        QStringLiteral("file=libxlsxwriter\\.so\\S* \\[0\\];\\s+dynamically loaded"));
    const qsizetype unloaded = trace.indexOf(curlFini);
    const qsizetype workbook = trace.indexOf(workbookLoad);
    // indexOf gives -1 when nothing matches. Both positions are checked first, because -1 for
    // libcurl would otherwise pass the comparison below.
    ASSERT_GE(workbook, 0) << "the workbook library was not opened by the program";
    ASSERT_GE(unloaded, 0) << "libcurl was never let go";
    EXPECT_LT(unloaded, workbook);
}

// A disk that takes no more (here a file size limit, which fails a write as a full disk does) leaves
// no report behind and fails the command, whichever kind is written.
TEST_F(AdminReportCommand, TheProgramFailsAndLeavesNothingWhenTheDiskRefusesTheFile)
{
    for (const char* kind : {"--csv", "--xlsx"}) {
        SCOPED_TRACE(kind);
        const QString file = dir.filePath(QStringLiteral("refused") + QLatin1String(kind).mid(1));
        QProcess p;
        // The modifier runs in the child between fork and exec. The limit and the ignored signal
        // both survive exec, so they reach the program without touching the test's own process.
        p.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead of ending the program
            // The limit is 64 bytes for a file, and the visit's CSV line alone is longer, so both
            // kinds must fail. Pipes are not subject to it, so the error message still gets out.
            const rlimit limit{64, 64};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(QStringLiteral(DURORAZ_ADMIN_PROGRAM), {"report", "--from", "2024-05-01", "--to", "2024-05-31", kind, file});
        ASSERT_TRUE(p.waitForFinished());
        // A normal exit shows that the program handled the failed write itself and was not ended
        // by the signal.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1) << p.readAllStandardOutput().toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains("Cannot write"));
        EXPECT_FALSE(QFileInfo::exists(file)) << read(file).size() << " bytes left at the path";
    }
}

// GnuTLS, which libcurl brings only through libldap and librtmp, is not initialised by its library
// constructor when the program loads libcurl; a value of GNUTLS_NO_IMPLICIT_INIT given by the
// caller is kept. GnuTLS announces its initialisation on stderr when GNUTLS_DEBUG_LEVEL is set.
TEST_F(AdminReportCommand, TheProgramLeavesGnuTlsUninitialisedUnlessTheCallerAsks)
{
    struct Case {
        const char* given; // GNUTLS_NO_IMPLICIT_INIT in the caller's environment, null for none
        bool initialised;
    };
    bool sawInitialisation = false;
    // The "0" case comes first because it shows that an initialisation can be seen at all. If it
    // prints nothing the test is skipped, since the silence expected of the other two cases would
    // then prove nothing.
    for (const Case c : {Case{"0", true}, Case{nullptr, false}, Case{"1", false}}) {
        const QString file = dir.filePath(QStringLiteral("gnutls.csv"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNUTLS_DEBUG_LEVEL"), QStringLiteral("2"));
        // Removed first, so that a value set where the tests are run can't leak into the case that
        // stands for an unset variable.
        env.remove(QStringLiteral("GNUTLS_NO_IMPLICIT_INIT"));
        if (c.given)
            env.insert(QStringLiteral("GNUTLS_NO_IMPLICIT_INIT"), QString::fromLatin1(c.given));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(DURORAZ_ADMIN_PROGRAM),
                {"report", "--from", "2024-05-01", "--to", "2024-05-31", "--csv", file});
        ASSERT_TRUE(p.waitForFinished());
        const QString errors = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << errors.toStdString();
        EXPECT_TRUE(read(file).startsWith(kVisitCsvHeader));
        const bool announced = errors.contains(QLatin1String("gnutls["));
        if (c.initialised) {
            // Where libcurl brings no GnuTLS there is nothing to initialise, and nothing to check.
            if (!announced)
                GTEST_SKIP() << "libcurl does not load GnuTLS here";
            sawInitialisation = true;
        } else {
            EXPECT_FALSE(announced) << (c.given ? c.given : "(not set)") << ": " << errors.toStdString();
        }
    }
    EXPECT_TRUE(sawInitialisation);
}

// The report goes only to a regular file or a new one: a link at the path is neither followed nor
// replaced, and a folder, FIFO or device there stays as it is. Refused before any request.
TEST_F(AdminReportCommand, WritesOnlyToARegularFileOrANewOne)
{
    const QString victim = dir.filePath("victim.txt");
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("someone else's file");
    }
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(victim, link));
    // The target of this link doesn't exist. Opening the link for writing would create it, which
    // is what the check on "made-through-the-link" looks for.
    const QString dangling = dir.filePath("dangling");
    ASSERT_TRUE(QFile::link(dir.filePath("made-through-the-link"), dangling));
    const QString fifo = dir.filePath("fifo");
    // Opening a FIFO for writing normally waits until someone reads it, so the command has to look
    // at the type before it opens the path; otherwise the test would hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = dir.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString device = dir.filePath("device");
    // A device node of our own (the null device's numbers), never a real one: only root makes it.
    const bool haveDevice = ::mknod(QFile::encodeName(device).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;

    struct Case {
        QString path;
        const char* says;
        mode_t type; // what must still be there
    };
    std::vector<Case> cases = {
        {link, "is a symbolic link to \"", S_IFLNK},
        {dangling, "is a symbolic link to \"", S_IFLNK},
        {fifo, "is a FIFO (named pipe)", S_IFIFO},
        {folder, "is a folder", S_IFDIR},
    };
    if (haveDevice)
        cases.push_back({device, "is a device", S_IFCHR});
    else
        std::cout << "not root: the device case is skipped\n";
    for (const Case& c : cases) {
        // The third form shows that --overwrite allows replacing a regular file only and does not
        // lift the refusal.
        for (const QStringList& kind : {QStringList{"--csv"}, QStringList{"--xlsx"}, QStringList{"--xlsx", "--overwrite"}}) {
            SCOPED_TRACE(c.path.toStdString() + " " + kind.join(' ').toStdString());
            QStringList args = {"--from", "2024-05-01", "--to", "2024-05-31", kind[0], c.path};
            args += kind.mid(1);
            EXPECT_EQ(run(args), 1);
            EXPECT_TRUE(err.contains(QStringLiteral("\"%1\" %2").arg(c.path, QLatin1String(c.says)))) << err.toStdString();
            EXPECT_TRUE(err.contains("the report is written only to a regular file or a new one")) << err.toStdString();
            struct stat st {};
            // lstat looks at the entry itself. stat would follow the link and report the victim's
            // type, or fail on the dangling one.
            ASSERT_EQ(::lstat(QFile::encodeName(c.path).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        }
    }
    EXPECT_EQ(read(victim), "someone else's file");
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), victim);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("made-through-the-link")));
    EXPECT_EQ(server.count(), 0u) << "a refused export should not fetch";

    // A regular file is replaced with its permissions kept; a new one gets the user's usual ones.
    const QString old = dir.filePath("old.csv");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("last month");
    }
    // 0640 differs from the 0644 a new file would get under a usual mask of 022, so the check
    // below can tell kept permissions from default ones.
    ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), 0640), 0);
    ASSERT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--csv", old}), 0) << err.toStdString();
    EXPECT_TRUE(read(old).startsWith(kVisitCsvHeader));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(old).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The mask is fixed so that the expected mode doesn't depend on the user's setting: 0666
    // without the bits of 022 is 0644.
    const mode_t mask = ::umask(022);
    const QString fresh = dir.filePath("new.xlsx");
    ASSERT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--xlsx", fresh}), 0) << err.toStdString();
    ::umask(mask);
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Nothing of the writing is left beside the files.
    QStringList left = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    // The command adds just new.xlsx to this folder. The listing includes hidden and system
    // entries, so a leftover temporary file would show, and the FIFO and the dangling link appear
    // as well.
    QStringList expected = {"dangling", "fifo", "folder", "link", "new.xlsx", "old.csv", "victim.txt"};
    if (haveDevice)
        expected << "device";
    expected.sort();
    EXPECT_EQ(left, expected);
}

// What appears at the path while the report is written is judged again before the move.
TEST(AdminReportTarget, WhatAppearsAtThePathMeanwhileIsNeitherFollowedNorReplaced)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("report.csv");
    const QString victim = dir.filePath("victim.txt");
    // Plays the report writer and another program in one call. It finishes the staging file it is
    // given, then puts a link or a regular file at the final path, so the only thing left that can
    // refuse is the check made before the move.
    const auto plant = [&](const QString& staging, bool asLink) {
        QFile f(staging);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the report");
        f.close();
        if (asLink) {
            QFile v(victim);
            ASSERT_TRUE(v.open(QIODevice::WriteOnly));
            v.write("victim");
            v.close();
            ASSERT_TRUE(QFile::link(victim, path));
        } else {
            QFile other(path);
            ASSERT_TRUE(other.open(QIODevice::WriteOnly));
            other.write("written meanwhile");
        }
    };
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "replace" : "keep");
        const QString failure =
            FailureOf([&] { ReportFile::Write(path, replace, [&](const QString& s) { plant(s, true); }); });
        // A link is refused whether or not replacing is allowed, with the same text Refusal()
        // gives for the path.
        EXPECT_EQ(failure, ReportFile::Refusal(path));
        EXPECT_TRUE(failure.contains("is a symbolic link to")) << failure.toStdString();
        // "victim" is 6 bytes and "the report" is 10, so the size shows whether the report went
        // through the link.
        EXPECT_EQ(QFile(victim).size(), 6);
        // Both are removed because QFile::link does not replace an existing entry, and the next
        // round plants the link again.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(QFile::remove(victim));
    }
    // With a regular file at the path the replace flag matters: without it the late file is kept
    // and the message is the usual one for an existing workbook.
    EXPECT_EQ(FailureOf([&] { ReportFile::Write(path, false, [&](const QString& s) { plant(s, false); }); }),
              WorkbookExistsMessage(path));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "written meanwhile");
    kept.close();

    // A writer's failure names the path asked for, not the private name written.
    const QString named = FailureOf([&] {
        // The callback receives the staging name and raises an error that contains it; the error
        // that comes out must have the asked-for path in its place.
        ReportFile::Write(path, true,
                          [](const QString& s) { RaiseError(QStringLiteral("Cannot write \"%1\": full").arg(s)); });
    });
    EXPECT_EQ(named, QStringLiteral("Cannot write \"%1\": full").arg(path));
    // Only the file written meanwhile remains, so the staging files of all the failed writes above
    // have been removed, hidden ones included.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"report.csv"});
}

TEST_F(AdminReportCommand, ServiceFailureIsShownWithTheReportsPrefixAndWritesNothing)
{
    server.setDefault(Answer(R"({"result":false,"status":"NOK","message":"unknown client"})"));
    const QString csv = dir.filePath("may.csv");
    EXPECT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--csv", csv}), 1);
    // The message joins the report's prefix, the kind, the call that failed, and the service's
    // status and message.
    EXPECT_EQ(err.trimmed(), "Visit Report -> CSV -> Error Message:ERROR POST-> apiVisitor.Visites:NOK: unknown client");
    EXPECT_FALSE(QFile::exists(csv));

    // A successful reply without "rows" is an error and not an empty report. The prefix says XLS
    // here, although the option is --xlsx.
    server.setDefault(Answer(R"({"result":true})"));
    EXPECT_EQ(run({"--from", "2024-05-01", "--to", "2024-05-31", "--xlsx", dir.filePath("may.xlsx")}), 1);
    EXPECT_TRUE(err.startsWith("Visit Report -> XLS -> Error Message:The reply of \"/visites\" has no \"rows\""))
        << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("may.xlsx")));
}

TEST_F(AdminReportCommand, WrongArgumentsAreRefusedBeforeAnyRequest)
{
    const QString f = dir.filePath("x.csv");
    // The two date cases differ: "2024-5-1" lacks the two-digit month and day, while "2024-02-30"
    // has the right form but names no real day. In the last case everything needed is present, and
    // the unknown argument alone is enough for a refusal.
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
        // Exit code 2 is kept for wrong arguments, and the usage text comes with the specific
        // message.
        EXPECT_EQ(run(c.args), 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(err.contains(c.says)) << err.toStdString();
        EXPECT_TRUE(err.contains("usage: duroraz-admin report"));
    }
    // Checked once after the loop, since the count covers all the cases together.
    EXPECT_EQ(server.count(), 0u);
    EXPECT_FALSE(QFile::exists(f));
}

} // namespace
