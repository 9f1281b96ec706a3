/*
 * Checks a settings store that keeps registry-style folders of named strings and integers in one
 * text file, written in the registry's export format. The tests use it in two ways: static calls
 * that read or write a single value by folder and name, and TAPIRegistry objects that hold one
 * folder open. Where the file format or its protection matters, they read or write the bytes of
 * storeFile() directly. The last group starts a helper program, so that separate processes write
 * the same file and are killed, limited or run side by side while doing so.
 */
#include "FailureOf.h"
#include "TempConfig.h"

#include "platform/APIRegistry.h"
#include "platform/AppError.h"

#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <sys/stat.h>

namespace {

const QString kApp = QStringLiteral("Acs_Duroraz");

} // namespace

using RegistryStore = TempConfig;

TEST_F(RegistryStore, ReadingAStringOfAFreshProfileCreatesTheFolderEmpty)
{
    // A missing string is not an error: it reads as empty. Qt treats null and empty strings as
    // equal here, so the check does not tell them apart.
    EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("language")), QString());
    EXPECT_TRUE(TAPIRegistry::Folders().contains(kApp));
    // Opened without create, so this line would throw if the read above had not made the folder.
    TAPIRegistry reg(kApp, false);
    EXPECT_TRUE(reg.GetValueNames().isEmpty());
    EXPECT_TRUE(ReadAll(storeFile()).contains("[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz]"));
}

TEST_F(RegistryStore, EveryClassReadCreatesItsFolder)
{
    // Each read has a folder of its own, so none can profit from a folder that another made. The
    // integer read throws because the value is missing, yet it must have created its folder by
    // then.
    const std::vector<std::pair<QString, std::function<void(const QString&)>>> reads = {
        {"F_string", [](const QString& f) { TAPIRegistry::GetString(f, "x"); }},
        {"F_integer", [](const QString& f) { EXPECT_THROW(TAPIRegistry::GetInteger(f, "x"), AppError); }},
        {"F_bool", [](const QString& f) { TAPIRegistry::GetBool(f, "x"); }},
        {"F_delete", [](const QString& f) { TAPIRegistry::DelValue(f, "x"); }},
    };
    for (const auto& [folder, read] : reads) {
        read(folder);
        // Opening without create succeeds only for a folder that exists, which makes it the test
        // for creation.
        EXPECT_NO_THROW(TAPIRegistry(folder, false)) << folder.toStdString();
    }
}

TEST_F(RegistryStore, OpeningAMissingFolderWithoutCreateFailsWithTheStoreText)
{
    EXPECT_EQ(FailureOf([] { TAPIRegistry reg(QStringLiteral("Nope"), false); }),
              QStringLiteral("Error opening \\SYSTEM\\CurrentControlSet\\Services\\Nope"));
    // An empty folder name is refused even by GetString, which creates a missing folder when it
    // has a name.
    EXPECT_EQ(FailureOf([] { TAPIRegistry::GetString(QString(), QStringLiteral("x")); }),
              QStringLiteral("Error opening \\SYSTEM\\CurrentControlSet\\Services\\"));
}

TEST_F(RegistryStore, IntegerReadsOfMissingOrOtherKindsFailWithTheNameInQuotes)
{
    // The string "12" would convert to a number, yet it must fail just as the missing "Width"
    // does: the kind decides, not the text.
    TAPIRegistry::SetString(kApp, QStringLiteral("Left"), QStringLiteral("12"));
    for (const QString& name : {QStringLiteral("Width"), QStringLiteral("Left")})
        EXPECT_EQ(FailureOf([&] { TAPIRegistry::GetInteger(kApp, name); }), "\"" + name + "\" integer don't exists.");
}

TEST_F(RegistryStore, KindsAreKeptApart)
{
    TAPIRegistry::SetString(kApp, QStringLiteral("s"), QStringLiteral("1"));
    TAPIRegistry::SetInteger(kApp, QStringLiteral("i"), 1);
    EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("s")), QStringLiteral("1"));
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("i")), 1);
    // A string is no Boolean, and an integer is no string.
    EXPECT_FALSE(TAPIRegistry::GetBool(kApp, QStringLiteral("s")));
    // GetBool answers false for a value of the wrong kind, while GetBoolExcept reports it.
    EXPECT_EQ(FailureOf([] { TAPIRegistry::GetBoolExcept(kApp, QStringLiteral("s")); }),
              QStringLiteral("Invalid data type for 's'"));
    EXPECT_EQ(FailureOf([] { TAPIRegistry::GetString(kApp, QStringLiteral("i")); }),
              QStringLiteral("Invalid data type for 'i'"));
    // Replacing a value may change its kind.
    TAPIRegistry::SetInteger(kApp, QStringLiteral("s"), 5);
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("s")), 5);
}

TEST_F(RegistryStore, BooleansAreIntegers)
{
    EXPECT_FALSE(TAPIRegistry::GetBool(kApp, QStringLiteral("flag")));
    // For a missing value the two differ again: GetBool gives false and GetBoolExcept throws, with
    // another text than for a wrong kind.
    EXPECT_EQ(FailureOf([] { TAPIRegistry::GetBoolExcept(kApp, QStringLiteral("flag")); }),
              QStringLiteral("Failed to get data for 'flag'"));
    TAPIRegistry::SetBool(kApp, QStringLiteral("flag"), true);
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("flag")), 1);
    TAPIRegistry::SetBool(kApp, QStringLiteral("flag"), false);
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("flag")), 0);
    // A stored -7 reads as true, so true is not limited to the 1 that SetBool writes.
    TAPIRegistry::SetInteger(kApp, QStringLiteral("flag"), -7);
    EXPECT_TRUE(TAPIRegistry::GetBool(kApp, QStringLiteral("flag")));
    EXPECT_TRUE(TAPIRegistry::GetBoolExcept(kApp, QStringLiteral("flag")));
}

TEST_F(RegistryStore, DeletingAMissingValueIsNoError)
{
    EXPECT_NO_THROW(TAPIRegistry::DelValue(kApp, QStringLiteral("never")));
    TAPIRegistry::SetString(kApp, QStringLiteral("a"), QStringLiteral("1"));
    TAPIRegistry::SetString(kApp, QStringLiteral("b"), QStringLiteral("2"));
    TAPIRegistry::DelValue(kApp, QStringLiteral("a"));
    TAPIRegistry reg(kApp, false);
    EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("b")});
    // DeleteValue on an open folder tells by its result whether there was a value to remove;
    // DelValue above passes over a missing one in silence.
    EXPECT_FALSE(reg.DeleteValue(QStringLiteral("a")));
    EXPECT_TRUE(reg.DeleteValue(QStringLiteral("b")));
}

TEST_F(RegistryStore, ValuesSurviveTheFileExactly)
{
    // Texts that could be mistaken for the file's own syntax: quotes and backslashes, a
    // section-like bracket, a dword-like string that must come back as a string, and a leading
    // semicolon. Line breaks and control characters must be escaped, and outer spaces must not be
    // trimmed.
    const std::vector<QString> texts = {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("quote \" and back\\slash \\\""),
        QStringLiteral("[\"https://a\",\"b\"]"),
        QStringLiteral("line\r\nbreak\ttab"),
        QStringLiteral("dword:00000001"),
        QStringLiteral("Çatalunya €  \U0001F600"),
        QString(QChar(1)) + QStringLiteral("ctl") + QChar(0x7f),
        QStringLiteral("  spaced  "),
        QStringLiteral("; not a comment"),
    };
    // The names contain a space and quotes too, as in s0 "x", so names need the same escaping as
    // values.
    for (size_t i = 0; i < texts.size(); ++i)
        TAPIRegistry::SetString(kApp, QStringLiteral("s%1 \"x\"").arg(i), texts[i]);
    // Includes both ends of the 32-bit range. The lowest is written as a subtraction because
    // 2147483648 does not fit an int.
    const std::vector<int> ints = {0, 1, -1, 472, 2147483647, -2147483647 - 1};
    for (size_t i = 0; i < ints.size(); ++i)
        TAPIRegistry::SetInteger(kApp, QStringLiteral("i%1").arg(i), ints[i]);
    // Reading starts after the last write, so each value must also have survived the saves that
    // followed its own.
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("s%1 \"x\"").arg(i)), texts[i]) << i;
    for (size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("i%1").arg(i)), ints[i]) << i;
    // Every value is one line.
    const QByteArray text = ReadAll(storeFile());
    // Ten texts and six integers plus four other line ends make 20. A line break written unescaped
    // would raise the count.
    EXPECT_EQ(text.count('\n'), 4 + qsizetype(texts.size() + ints.size()));
}

TEST_F(RegistryStore, NamesCompareWithoutLetterCaseAsInTheRegistry)
{
    TAPIRegistry::SetInteger(QStringLiteral("Acs_Duroraz"), QStringLiteral("Width"), 472);
    EXPECT_EQ(TAPIRegistry::GetInteger(QStringLiteral("ACS_DURORAZ"), QStringLiteral("width")), 472);
    TAPIRegistry::SetInteger(QStringLiteral("acs_duroraz"), QStringLiteral("WIDTH"), 500);
    TAPIRegistry reg(kApp, false);
    // The first spelling stays: writing "WIDTH" changed the value of "Width" and added no second
    // name.
    EXPECT_EQ(reg.GetValueNames(), QStringList{QStringLiteral("Width")});
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("Width")), 500);
}

TEST_F(RegistryStore, FileIsPrivateRegistryExportText)
{
    TAPIRegistry::SetInteger(kApp, QStringLiteral("Width"), 472);
    TAPIRegistry::SetString(kApp, QStringLiteral("language"), QStringLiteral("ENG"));
    TAPIRegistry::SetInteger(QStringLiteral("ACS_REGEDIT"), QStringLiteral("TFUserSelect.Height"), -2);
    const QByteArray text = ReadAll(storeFile());
    // 472 is 0x1d8, written as eight lower-case hex digits. The values stand in the order in which
    // they were first written.
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz]\n"
                              "\"Width\"=dword:000001d8\n\"language\"=\"ENG\"\n"));
    // A negative integer is stored as its 32-bit two's complement, so -2 becomes fffffffe.
    EXPECT_TRUE(text.contains("\"TFUserSelect.Height\"=dword:fffffffe\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(storeFile()).constData(), &st), 0);
    // The file must have exactly read and write for its owner. For the directory below, just the
    // group and other bits are checked, and they must be clear.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(storeFile()).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(RegistryStore, ReadsWhatAnAdministratorWrote)
{
    // Input the store does not write itself but must accept: CRLF line ends, a comment line,
    // spaces before the name and around the equals sign, a single upper-case hex digit, and a hex
    // value, which is neither a string nor an integer.
    WriteAll(storeFile(), "Windows Registry Editor Version 5.00\r\n\r\n"
                          "; written by hand\r\n"
                          "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz]\r\n"
                          "\"version\"=\"V.2.3.0\"\r\n"
                          "  \"Left\" = dword:A \r\n"
                          "\"blob\"=hex:01,02\r\n");
    EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("version")), QStringLiteral("V.2.3.0"));
    // dword:A is hexadecimal, hence 10.
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("Left")), 10);
    // A value of another kind is kept as it is, and is neither a string nor an integer.
    EXPECT_EQ(FailureOf([] { TAPIRegistry::GetString(kApp, QStringLiteral("blob")); }),
              QStringLiteral("Invalid data type for 'blob'"));
    EXPECT_THROW(TAPIRegistry::GetInteger(kApp, QStringLiteral("blob")), AppError);
    // Setting another value makes the store write the file again, which is when an unsupported
    // line could get lost. The line is then expected with a plain newline in place of CRLF.
    TAPIRegistry::SetString(kApp, QStringLiteral("other"), QStringLiteral("x"));
    EXPECT_TRUE(ReadAll(storeFile()).contains("\"blob\"=hex:01,02\n"));
}

TEST_F(RegistryStore, ADamagedFileIsNeverOverwritten)
{
    // "zz" is not hexadecimal, so the file cannot be read in full.
    const QByteArray damaged = "[HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz]\n\"Width\"=dword:zz\n";
    WriteAll(storeFile(), damaged);
    EXPECT_EQ(FailureOf([] { TAPIRegistry::GetString(kApp, QStringLiteral("Width")); }),
              QStringLiteral("Error opening \\SYSTEM\\CurrentControlSet\\Services\\Acs_Duroraz"));
    // A write has to fail as well: saving after a partial read would drop what could not be read.
    // The comparison below is byte for byte.
    EXPECT_THROW(TAPIRegistry::SetString(kApp, QStringLiteral("x"), QStringLiteral("y")), AppError);
    EXPECT_EQ(ReadAll(storeFile()), damaged);
}

TEST_F(RegistryStore, AClosedFolderObjectRefusesWork)
{
    TAPIRegistry reg(kApp, true);
    reg.WriteString(QStringLiteral("a"), QStringLiteral("1"));
    reg.CloseKey();
    EXPECT_THROW(reg.WriteString(QStringLiteral("a"), QStringLiteral("2")), AppError);
    EXPECT_THROW(reg.ReadString(QStringLiteral("a")), AppError);
    // The value written before the close is in the store, and the refused write did not change it.
    EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("a")), QStringLiteral("1"));
}

TEST(AddJSONEscapeCodes, DoublesBackslashesBeforeEscapingQuotes)
{
    // The second case shows why the order matters. A backslash and a quote must become two
    // backslashes, then a backslash and a quote. With quotes escaped first, the backslash added
    // for the quote would be doubled in turn.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("a\"b\\c"), QStringLiteral("a\\\"b\\\\c")},
        {QStringLiteral("\\\""), QStringLiteral("\\\\\\\"")},
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString()},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(TAPIRegistry::AddJSONEscapeCodes(in), out) << in.toStdString();
}

// A write of what the store already holds is no change: it takes no lock and leaves the file.
TEST_F(RegistryStore, AWriteThatChangesNothingTakesNoLockAndLeavesTheFile)
{
    TAPIRegistry::SetString(kApp, QStringLiteral("acs-api-ip"), QStringLiteral("10.0.0.5"));
    TAPIRegistry::SetInteger(kApp, QStringLiteral("Width"), 472);
    struct stat before {};
    ASSERT_EQ(::stat(storeFile().toLocal8Bit().constData(), &before), 0);
    {
        // Holds the store's own lock file, so a call in this block that tried to lock would find
        // it taken.
        QLockFile held(storeFile() + QStringLiteral(".lock"));
        ASSERT_TRUE(held.tryLock(0));
        TAPIRegistry::SetString(kApp, QStringLiteral("acs-api-ip"), QStringLiteral("10.0.0.5"));
        TAPIRegistry::SetInteger(kApp, QStringLiteral("Width"), 472);
        TAPIRegistry::DelValue(kApp, QStringLiteral("never-set"));
        // Asking to create a folder that already exists is no change either.
        EXPECT_NO_THROW(TAPIRegistry(kApp, true));
    }
    struct stat after {};
    ASSERT_EQ(::stat(storeFile().toLocal8Bit().constData(), &after), 0);
    // A save puts a new file in place of the old one, which would show as another inode number.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // The lock was released at the end of the block above. Real changes must still get through, so
    // that skipping a write is limited to equal values.
    TAPIRegistry::SetInteger(kApp, QStringLiteral("Width"), 500);
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("Width")), 500);
    TAPIRegistry::DelValue(kApp, QStringLiteral("Width"));
    EXPECT_THROW(TAPIRegistry::GetInteger(kApp, QStringLiteral("Width")), AppError);
    EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("acs-api-ip")), QStringLiteral("10.0.0.5"));
}

// ---- several processes ----------------------------------------------------------------------

TEST_F(RegistryStore, AWriterKilledMidWriteLeavesThePreviousSettings)
{
    TAPIRegistry::SetInteger(kApp, QStringLiteral("Width"), 472);
    TAPIRegistry::SetString(kApp, QStringLiteral("acs-api-ip"), QStringLiteral("10.0.0.5"));
    // Six rounds with delays of 5, 18, 31, 44, 57 and 70 ms, so the kill lands at different points
    // of the helper's write loop.
    for (int round = 0; round < 6; ++round) {
        QProcess child;
        child.start(QStringLiteral(SETTINGS_WRITER_HELPER), {QStringLiteral("loop"), QStringLiteral("big")});
        ASSERT_TRUE(child.waitForStarted());
        // Waits for the helper's first output, so the kill cannot come before it has started its
        // work.
        ASSERT_TRUE(child.waitForReadyRead(20000)) << child.readAllStandardError().toStdString();
        QThread::msleep(5 + 13 * round);
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        // Proves that the helper was ended by the signal and did not finish by itself.
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("Width")), 472) << round;
        EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("acs-api-ip")), QStringLiteral("10.0.0.5"));
        const QString big = TAPIRegistry::GetString(QStringLiteral("Stress"), QStringLiteral("big"));
        // The value is a prefix, a colon and 200000 characters. With a one-character prefix the
        // size is 200002 and the colon is at 1, so 200002 - 1 - 1 = 200000. A shorter rest would
        // mean that a half-written value was read.
        EXPECT_EQ(big.size() - big.indexOf(QLatin1Char(':')) - 1, 200000) << "a torn value";
        // The killed writer's lock does not block the next one.
        TAPIRegistry::SetInteger(kApp, QStringLiteral("round"), round);
        EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("round")), round);
    }
}

// A save that fails part-way (here a file-size limit below the new text, as a full disk would)
// reports the failure and leaves the previous settings whole: the new text never replaces the old
// one in place.
TEST_F(RegistryStore, AWriteFailingPartWayLeavesThePreviousSettingsAndFails)
{
    TAPIRegistry::SetInteger(kApp, QStringLiteral("Width"), 472);
    TAPIRegistry::SetString(kApp, QStringLiteral("acs-api-ip"), QStringLiteral("10.0.0.5"));
    // Kept as bytes, so the comparison after the failed save covers the whole file and not just
    // the two values.
    const QByteArray before = ReadAll(storeFile());
    ASSERT_FALSE(before.isEmpty());

    QProcess child;
    // The limit is the present file size plus 4096 bytes: room for the old text, but not for the
    // new one with the big value.
    child.start(QStringLiteral(SETTINGS_WRITER_HELPER),
                {QStringLiteral("limited"), QStringLiteral("big"), QString::number(before.size() + 4096)});
    ASSERT_TRUE(child.waitForFinished(60000));
    // Going over a file-size limit ends a process by signal unless it handles that, so a normal
    // exit shows that the failure came back as an error the helper could report.
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 1) << "the failed save must be reported";
    EXPECT_TRUE(child.readAllStandardError().contains("cannot be written"));

    EXPECT_EQ(ReadAll(storeFile()), before);
    EXPECT_EQ(TAPIRegistry::GetInteger(kApp, QStringLiteral("Width")), 472);
    EXPECT_EQ(TAPIRegistry::GetString(kApp, QStringLiteral("acs-api-ip")), QStringLiteral("10.0.0.5"));
    // The folder is opened without create, and the value of the failed save must not be in it.
    EXPECT_FALSE(TAPIRegistry(kApp, false).ValueExists(QStringLiteral("big")));
    // Nothing of the failed save is left beside the file (its lock aside).
    const QStringList left = QDir(QFileInfo(storeFile()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    // The settings file and names starting with that of its lock may remain; any other name would
    // be a leftover of the failed save.
    for (const QString& name : left)
        EXPECT_TRUE(name == QStringLiteral("settings.reg") || name.startsWith(QStringLiteral("settings.reg.lock")))
            << name.toStdString();
}

TEST_F(RegistryStore, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each of the three writers, two helpers and this process, sets this many values in the same
    // folder. The prefixes a, b and t keep their names apart.
    constexpr int kEach = 40;
    QProcess a, b;
    a.start(QStringLiteral(SETTINGS_WRITER_HELPER), {QStringLiteral("many"), QStringLiteral("a"), QString::number(kEach)});
    b.start(QStringLiteral(SETTINGS_WRITER_HELPER), {QStringLiteral("many"), QStringLiteral("b"), QString::number(kEach)});
    // Runs while the helpers are writing. A writer that saved from an outdated copy of the file
    // would wipe out names that another had just added.
    for (int i = 0; i < kEach; ++i)
        TAPIRegistry::SetInteger(QStringLiteral("Race"), QStringLiteral("t%1").arg(i), i);
    // Both helpers must have finished before the folder is read, or the count below could come too
    // early.
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    TAPIRegistry reg(QStringLiteral("Race"), false);
    // Three writers with 40 names each give 120.
    EXPECT_EQ(reg.GetValueNames().size(), 3 * kEach);
    for (const char* tag : {"a", "b", "t"}) {
        // The count alone would miss a mixed-up value, so each one is compared with the number in
        // its name.
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(reg.ReadInteger(QString::fromLatin1(tag) + QString::number(i)), i);
    }
}
