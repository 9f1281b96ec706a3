// The registry layer against a real registry (Windows, or Wine's): value kinds kept apart,
// missing keys and values, names, and the key tree. Each test works under its own key.

#include "platform/win32/Win32Registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// Widens char by char without decoding, which is enough for test names, as these are plain C++
// identifiers.
std::wstring Widen(const char* s) { return std::wstring(s, s + std::char_traits<char>::length(s)); }

// Gives each test a key path of its own under HKEY_CURRENT_USER and deletes that tree before and
// after it. SetUp does not create the key, so a test can also start from a missing one.
class Win32RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs that run at the same time apart; the test name
        // separates the tests within one, as in "1234-TextsKeepEveryCharacter".
        m_key = L"Software\\DurorazTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" + Widen(info->name());
        // Process ids are reused, so a run that was cut off may have left a key of the same name.
        Win32Registry::DeleteTree(m_key);
    }
    void TearDown() override { Win32Registry::DeleteTree(m_key); }

    // The raw type the registry holds, to see what was written, not what the layer reads back.
    DWORD RawType(const std::wstring& name) const
    {
        DWORD type = 0;
        // RRF_RT_ANY accepts whatever type is stored, and the null data pointers ask for the type
        // alone.
        const LONG rc =
            RegGetValueW(HKEY_CURRENT_USER, m_key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, nullptr);
        // Zero would not do for a missing value, since it is REG_NONE, a real type.
        return rc == ERROR_SUCCESS ? type : DWORD(-1);
    }

    std::wstring m_key;
};

} // namespace

TEST_F(Win32RegistryTest, StringsAndDwordsAreStoredAsTheirOwnTypesAndReadBackApart)
{
    Win32Registry::WriteString(m_key, L"language", L"ENG");
    Win32Registry::WriteString(m_key, L"Left", L"12");
    Win32Registry::WriteDword(m_key, L"Width", 472);
    // Stored as the bits 0xFFFFFFFB; read back unsigned it would be 4294967291 instead of -5.
    Win32Registry::WriteDword(m_key, L"Offset", -5);
    EXPECT_EQ(RawType(L"language"), DWORD(REG_SZ));
    EXPECT_EQ(RawType(L"Left"), DWORD(REG_SZ));
    EXPECT_EQ(RawType(L"Width"), DWORD(REG_DWORD));

    const auto left = Win32Registry::Read(m_key, L"Left");
    ASSERT_TRUE(left);
    EXPECT_EQ(left->kind, Win32Registry::Kind::String) << "a string of digits stays a string";
    EXPECT_EQ(left->text, L"12");
    const auto width = Win32Registry::Read(m_key, L"width"); // names ignore letter case
    ASSERT_TRUE(width);
    EXPECT_EQ(width->kind, Win32Registry::Kind::Dword);
    EXPECT_EQ(width->dword, 472);
    // Dereferenced without a check, unlike the reads above, so it relies on the write having
    // succeeded.
    EXPECT_EQ(Win32Registry::Read(m_key, L"Offset")->dword, -5) << "32 bits, signed";

    // Replacing a value replaces its type too.
    Win32Registry::WriteDword(m_key, L"Left", 7);
    EXPECT_EQ(RawType(L"Left"), DWORD(REG_DWORD));
    EXPECT_EQ(Win32Registry::Read(m_key, L"Left")->kind, Win32Registry::Kind::Dword);
}

TEST_F(Win32RegistryTest, TextsKeepEveryCharacter)
{
    // Covers an empty text, backslashes and quotes, characters outside ASCII, and 20003 characters
    // whose closing "end" would show a cut. All go to the same value name, so a shorter text that
    // replaces a longer one must leave no tail behind.
    const std::wstring texts[] = {L"", L"C:\\Program Files\\Duroraz \"quoted\"", L"Caf\u00e9 \u00e0 l'\u00e9t\u00e9 \u20ac",
                                  std::wstring(20000, L'x') + L"end"};
    for (const std::wstring& t : texts) {
        Win32Registry::WriteString(m_key, L"text", t);
        const auto v = Win32Registry::Read(m_key, L"text");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->kind, Win32Registry::Kind::String);
        EXPECT_EQ(v->text, t);
    }
}

TEST_F(Win32RegistryTest, OtherTypesReadAsOtherWithTheirBytes)
{
    // Creates the key first, because RegOpenKeyExW below opens only an existing one.
    ASSERT_TRUE(Win32Registry::OpenKey(m_key, true));
    // The last byte is zero on purpose: code that took the data for text would lose it.
    const BYTE bytes[] = {0x01, 0xab, 0x00};
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, m_key.c_str(), 0, KEY_WRITE, &h), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(h, L"blob", 0, REG_BINARY, bytes, sizeof bytes), ERROR_SUCCESS);
    // The number 5 would fit a DWORD, so the kind must come from the stored type and not from the
    // size of the number.
    const ULONGLONG q = 5;
    ASSERT_EQ(RegSetValueExW(h, L"qword", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), sizeof q), ERROR_SUCCESS);
    RegCloseKey(h);

    const auto blob = Win32Registry::Read(m_key, L"blob");
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->kind, Win32Registry::Kind::Other);
    // The 3 in brackets is the number of REG_BINARY; the bytes follow as two-digit lower-case hex,
    // the final zero included.
    EXPECT_EQ(blob->text, L"hex(3):01,ab,00");
    const auto qword = Win32Registry::Read(m_key, L"qword");
    ASSERT_TRUE(qword);
    EXPECT_EQ(qword->kind, Win32Registry::Kind::Other) << "a 64-bit value is not a DWORD";
}

TEST_F(Win32RegistryTest, MissingKeysAndValuesAreNotErrors)
{
    EXPECT_FALSE(Win32Registry::Read(m_key, L"x")) << "missing key";
    // With false, OpenKey must only look. If it created the key, the second half of this test
    // would no longer start from a missing one.
    EXPECT_FALSE(Win32Registry::OpenKey(m_key, false));
    EXPECT_FALSE(Win32Registry::Delete(m_key, L"x")) << "missing key";
    EXPECT_TRUE(Win32Registry::ValueNames(m_key).empty());

    // From here on the key exists and only the value is missing, which must give the same quiet
    // answers.
    ASSERT_TRUE(Win32Registry::OpenKey(m_key, true));
    EXPECT_TRUE(Win32Registry::OpenKey(m_key, false));
    EXPECT_FALSE(Win32Registry::Read(m_key, L"x")) << "missing value";
    EXPECT_FALSE(Win32Registry::Delete(m_key, L"x")) << "missing value";

    Win32Registry::WriteDword(m_key, L"x", 1);
    // Written as "x" and deleted as "X": deleting ignores letter case as reading does.
    EXPECT_TRUE(Win32Registry::Delete(m_key, L"X"));
    EXPECT_FALSE(Win32Registry::Read(m_key, L"x"));
    EXPECT_FALSE(Win32Registry::Delete(m_key, L"x")) << "deleted twice";
}

TEST_F(Win32RegistryTest, KeysAreMadeWithTheKeysAboveThemAndListed)
{
    // None of the keys on this path exist yet, so the first write has to create every level.
    const std::wstring deep = m_key + L"\\SYSTEM\\CurrentControlSet\\Services\\Acs_Visitor";
    Win32Registry::WriteString(deep, L"b", L"2");
    Win32Registry::WriteDword(deep, L"a", 1);
    ASSERT_TRUE(Win32Registry::OpenKey(m_key + L"\\SYSTEM\\CurrentControlSet\\Services\\ACS_REGEDIT", true));

    auto names = Win32Registry::ValueNames(deep);
    // The order of enumeration is not part of what is tested, so both lists are sorted before
    // comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"a", L"b"}));
    auto keys = Win32Registry::SubKeys(m_key + L"\\SYSTEM\\CurrentControlSet\\Services");
    std::sort(keys.begin(), keys.end());
    // Upper case sorts before lower case, so "ACS_REGEDIT" comes ahead of "Acs_Visitor". The names
    // must come back in the letter case they were created with.
    EXPECT_EQ(keys, (std::vector<std::wstring>{L"ACS_REGEDIT", L"Acs_Visitor"}));

    EXPECT_TRUE(Win32Registry::DeleteTree(m_key));
    EXPECT_FALSE(Win32Registry::OpenKey(deep, false));
    // True means that something was deleted; the tree is already gone, so the second call gives
    // false.
    EXPECT_FALSE(Win32Registry::DeleteTree(m_key));
    EXPECT_FALSE(Win32Registry::DeleteTree(L"")) << "never the whole hive";
}

TEST_F(Win32RegistryTest, FailuresCarryTheSystemsCodeAndText)
{
    // Key names are at most 255 characters long.
    const std::wstring tooLong = m_key + L"\\" + std::wstring(300, L'k');
    // A write reports failure by throwing, whereas OpenKey further down answers the same path with
    // an empty result.
    try {
        Win32Registry::WriteString(tooLong, L"v", L"1");
        ADD_FAILURE() << "a 300-character key name was accepted";
    } catch (const Win32::Error& e) {
        EXPECT_EQ(e.action(), L"cannot be opened");
        // Only a nonzero code is required; the message is then checked against the system's text
        // for that same code.
        EXPECT_NE(e.code(), 0u);
        EXPECT_EQ(e.message(), L"cannot be opened: " + Win32::SystemMessage(e.code()));
        // what() carries the same message, converted to UTF-8.
        EXPECT_EQ(std::string(e.what()), Win32::ToUtf8(e.message()));
    }
    EXPECT_FALSE(Win32Registry::OpenKey(tooLong, true));

    const std::wstring known = Win32::SystemMessage(ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(known.empty());
    EXPECT_EQ(known.find(L"System Error"), std::wstring::npos) << "the system's own text";
    EXPECT_NE(known.back(), L'\n') << "no line break at the end";
    // The fallback text shows the code in decimal: 0x2fffffff is 805306367.
    EXPECT_EQ(Win32::SystemMessage(0x2fffffff), L"System Error.  Code: 805306367.") << "a code with no text";
}
