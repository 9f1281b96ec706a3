// The settings store on the registry itself: TAPIRegistry against the current user's hive
// (Windows, or Wine's registry). Each test uses its own folder and removes it afterwards.

#include "FailureOf.h"

#include "platform/APIRegistry.h"
#include "platform/win32/Win32Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Gives each test a folder name of its own and two views of it: TAPIRegistry, which is under test,
// and RawType and RawDword, which ask the registry directly. Comparing the two shows what the
// store really wrote, not just that it can read back its own values.
class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_folder = QStringLiteral("Acs_DurorazTest_%1_%2").arg(GetCurrentProcessId()).arg(info->line());
        // Also cleared beforehand, because a run that broke off may have left a folder of the same
        // name, and the first test needs it to be missing.
        Win32Registry::DeleteTree(Key());
    }
    void TearDown() override { Win32Registry::DeleteTree(Key()); }

    // Relative to HKEY_CURRENT_USER, so these are not the machine's real service keys, although
    // the path looks the same.
    std::wstring Key() const { return L"SYSTEM\\CurrentControlSet\\Services\\" + m_folder.toStdWString(); }

    // What the registry holds, read past the store: its type, or -1 when missing.
    DWORD RawType(const QString& name) const
    {
        // Null data and size pointers ask for the type alone, whatever the value holds.
        DWORD type = 0;
        const LONG rc =
            RegGetValueW(HKEY_CURRENT_USER, Key().c_str(), name.toStdWString().c_str(), RRF_RT_ANY, &type, nullptr, nullptr);
        // Any failure gives 0xFFFFFFFF, which is no registry type, so it cannot be mistaken for a
        // stored one.
        return rc == ERROR_SUCCESS ? type : DWORD(-1);
    }
    // The return code is not looked at, so a missing value reads as 0, just like a stored zero;
    // RawType tells the two apart.
    DWORD RawDword(const QString& name) const
    {
        DWORD v = 0;
        DWORD size = sizeof v;
        RegGetValueW(HKEY_CURRENT_USER, Key().c_str(), name.toStdWString().c_str(), RRF_RT_REG_DWORD, nullptr, &v, &size);
        return v;
    }

    QString m_folder;
};

} // namespace

// The order matters: OpenKey with false does not create the key, so the first check proves the
// folder is missing, and the later ones show that the GetString between them created it without
// writing any value.
TEST_F(RegistryStoreTest, ReadingAStringOfAFreshProfileLeavesTheFolderExistingAndEmpty)
{
    EXPECT_FALSE(Win32Registry::OpenKey(Key(), false));
    EXPECT_EQ(TAPIRegistry::GetString(m_folder, QStringLiteral("language")), QString());
    EXPECT_TRUE(Win32Registry::OpenKey(Key(), false)) << "HKEY_CURRENT_USER\\SYSTEM\\CurrentControlSet\\Services\\<folder>";
    EXPECT_TRUE(Win32Registry::ValueNames(Key()).empty());
    EXPECT_TRUE(TAPIRegistry::Folders().contains(m_folder));
}

TEST_F(RegistryStoreTest, StringsAreRegSzAndIntegersRegDwordAndTheyStayApart)
{
    TAPIRegistry::SetString(m_folder, QStringLiteral("language"), QStringLiteral("ENG"));
    // Text that looks like a number, on purpose: it must stay REG_SZ and be refused by the integer
    // reads below.
    TAPIRegistry::SetString(m_folder, QStringLiteral("Left"), QStringLiteral("12"));
    TAPIRegistry::SetInteger(m_folder, QStringLiteral("Width"), 472);
    // A REG_DWORD is unsigned, so -20 is held as 0xFFFFFFEC and has to come back with its sign.
    TAPIRegistry::SetInteger(m_folder, QStringLiteral("Top"), -20);
    EXPECT_EQ(RawType(QStringLiteral("language")), DWORD(REG_SZ));
    EXPECT_EQ(RawType(QStringLiteral("Left")), DWORD(REG_SZ));
    EXPECT_EQ(RawType(QStringLiteral("Width")), DWORD(REG_DWORD));
    EXPECT_EQ(RawDword(QStringLiteral("Width")), 472u);

    EXPECT_EQ(TAPIRegistry::GetString(m_folder, QStringLiteral("language")), QStringLiteral("ENG"));
    EXPECT_EQ(TAPIRegistry::GetInteger(m_folder, QStringLiteral("Width")), 472);
    EXPECT_EQ(TAPIRegistry::GetInteger(m_folder, QStringLiteral("Top")), -20);

    // Wrong-type reads fail with the store's own texts.
    EXPECT_EQ(FailureOf([&] { TAPIRegistry::GetInteger(m_folder, QStringLiteral("Left")); }),
              QStringLiteral("\"Left\" integer don't exists."));
    EXPECT_EQ(FailureOf([&] { TAPIRegistry::GetString(m_folder, QStringLiteral("Width")); }),
              QStringLiteral("Invalid data type for 'Width'"));
    // The static GetInteger gives one text for a wrong type and for a missing value alike; an
    // opened store tells them apart, as "Left" (text) and "Height" (never written) show.
    TAPIRegistry reg(m_folder, false);
    EXPECT_EQ(FailureOf([&] { reg.ReadInteger(QStringLiteral("Left")); }), QStringLiteral("Invalid data type for 'Left'"));
    EXPECT_EQ(FailureOf([&] { reg.ReadInteger(QStringLiteral("Height")); }),
              QStringLiteral("Failed to get data for 'Height'"));
}

TEST_F(RegistryStoreTest, MissingIntegersFailAndMissingStringsReadEmpty)
{
    EXPECT_EQ(FailureOf([&] { TAPIRegistry::GetInteger(m_folder, QStringLiteral("Width")); }),
              QStringLiteral("\"Width\" integer don't exists."));
    EXPECT_EQ(TAPIRegistry::GetString(m_folder, QStringLiteral("acs-userid")), QString());
    // With false the constructor itself throws for a folder that does not exist. The error names
    // the full key path with a leading backslash.
    EXPECT_EQ(FailureOf([&] { TAPIRegistry reg(m_folder + QStringLiteral("_none"), false); }),
              QStringLiteral("Error opening \\SYSTEM\\CurrentControlSet\\Services\\") + m_folder + QStringLiteral("_none"));
}

// Checks the stored form first, then the two ways of reading: GetBool takes a missing value as
// false, while GetBoolExcept throws.
TEST_F(RegistryStoreTest, BooleansAreDwordsOfOneOrZero)
{
    TAPIRegistry::SetBool(m_folder, QStringLiteral("on"), true);
    TAPIRegistry::SetBool(m_folder, QStringLiteral("off"), false);
    EXPECT_EQ(RawType(QStringLiteral("on")), DWORD(REG_DWORD));
    EXPECT_EQ(RawDword(QStringLiteral("on")), 1u);
    EXPECT_EQ(RawDword(QStringLiteral("off")), 0u);
    EXPECT_TRUE(TAPIRegistry::GetBool(m_folder, QStringLiteral("on")));
    EXPECT_FALSE(TAPIRegistry::GetBool(m_folder, QStringLiteral("off")));

    // SetBool writes only 1 or 0, so another non-zero number has to be stored as an integer.
    TAPIRegistry::SetInteger(m_folder, QStringLiteral("seven"), 7);
    EXPECT_TRUE(TAPIRegistry::GetBoolExcept(m_folder, QStringLiteral("seven"))) << "any non-zero integer";

    EXPECT_FALSE(TAPIRegistry::GetBool(m_folder, QStringLiteral("missing")));
    EXPECT_EQ(FailureOf([&] { TAPIRegistry::GetBoolExcept(m_folder, QStringLiteral("missing")); }),
              QStringLiteral("Failed to get data for 'missing'"));
}

TEST_F(RegistryStoreTest, DeletingAMissingValueIsNoError)
{
    EXPECT_NO_THROW(TAPIRegistry::DelValue(m_folder, QStringLiteral("never-written")));
    TAPIRegistry::SetString(m_folder, QStringLiteral("help"), QStringLiteral("[]"));
    // Registry value names ignore case, so deleting "HELP" removes "help". The second deletion
    // below then meets a missing value again.
    TAPIRegistry::DelValue(m_folder, QStringLiteral("HELP"));
    EXPECT_EQ(RawType(QStringLiteral("help")), DWORD(-1));
    EXPECT_NO_THROW(TAPIRegistry::DelValue(m_folder, QStringLiteral("help")));
}

TEST_F(RegistryStoreTest, AValueOfAnotherTypeIsKeptAndReadAsNeither)
{
    // The store has not touched the folder yet; true creates it, so that the store can be opened
    // on it below with false.
    ASSERT_TRUE(Win32Registry::OpenKey(Key(), true));
    const BYTE bytes[] = {0xde, 0xad};
    // Written past the store, to get a type that is neither its string nor its integer.
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, Key().c_str(), L"blob", REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);

    TAPIRegistry reg(m_folder, false);
    const auto v = reg.ReadValue(QStringLiteral("blob"));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->kind, SettingKind::Other);
    // The 3 is the number of REG_BINARY, followed by the bytes in lower-case hex: 0xde, 0xad
    // becomes "de,ad".
    EXPECT_EQ(v->text, QStringLiteral("hex(3):de,ad"));
    EXPECT_EQ(FailureOf([&] { reg.ReadString(QStringLiteral("blob")); }), QStringLiteral("Invalid data type for 'blob'"));
    // To the static integer read, a value of another type counts as missing.
    EXPECT_EQ(FailureOf([&] { TAPIRegistry::GetInteger(m_folder, QStringLiteral("blob")); }),
              QStringLiteral("\"blob\" integer don't exists."));
    EXPECT_EQ(RawType(QStringLiteral("blob")), DWORD(REG_BINARY)) << "left as it was";
}
