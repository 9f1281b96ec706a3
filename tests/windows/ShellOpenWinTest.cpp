// ShellOpen on Windows (or Wine): the shell's "open" verb starts a document's registered
// application with the document as one argument, whatever its name holds, and reports a
// document that cannot be opened. The test registers its own file type, with ShellOpenProbe as
// its application, and removes it afterwards. It writes HKEY_CLASSES_ROOT itself (Wine's shell
// does not read the per-user HKEY_CURRENT_USER\Software\Classes), so on Windows it needs an
// administrator, as the service tests do.

#include "platform/ShellOpen.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

namespace {

const std::wstring kExtension = L".durorazprobe";

bool SetClassesValue(const std::wstring& key, const std::wstring& value)
{
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   DWORD((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
    return rc == ERROR_SUCCESS;
}

void DeleteClassesKey(const std::wstring& key)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
}

QString ProgramFolder()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return QFileInfo(QString::fromWCharArray(path, int(n))).absolutePath();
}

class ShellOpenWinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_type = L"DurorazProbe" + std::to_wstring(GetCurrentProcessId());
        const QString probe = QDir::toNativeSeparators(ProgramFolder() + QStringLiteral("/shell_open_probe.exe"));
        ASSERT_TRUE(SetClassesValue(kExtension, m_type));
        ASSERT_TRUE(SetClassesValue(m_type + L"\\shell\\open\\command", L"\"" + probe.toStdWString() + L"\" \"%1\""));
        ASSERT_TRUE(m_dir.isValid());
    }
    void TearDown() override
    {
        DeleteClassesKey(kExtension);
        DeleteClassesKey(m_type);
    }

    // What the probe was started with, once it has written it (it runs on its own).
    static QString Received(const QString& document)
    {
        QFile f(document + QStringLiteral(".opened"));
        for (int i = 0; i < 300 && !f.exists(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // let it finish writing
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("<not opened>");
        const QByteArray bytes = f.readAll();
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }

    std::wstring m_type;
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(ShellOpenWinTest, ADocumentOpensWithItsApplicationAsOneArgument)
{
    // Blanks, an ampersand and a percent sign: a command interpreter would split or expand them.
    const QString name = QStringLiteral("visits report & co 100%.durorazprobe");
    const QString document = QDir::toNativeSeparators(m_dir.path() + QLatin1Char('/') + name);
    QFile f(document);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    ASSERT_TRUE(ShellOpen(document));
    EXPECT_EQ(Received(document).trimmed(), document);
}

TEST_F(ShellOpenWinTest, ADocumentThatCannotBeOpenedIsReported)
{
    EXPECT_FALSE(ShellOpen(QDir::toNativeSeparators(m_dir.path() + QStringLiteral("/missing.durorazprobe"))));
    EXPECT_FALSE(ShellOpen(QString())) << "an empty link opens nothing";
}
