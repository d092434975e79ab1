// The registry, the start-with-the-computer list, the data protection and the message box.
#include "../../../src/os/win32/native/w32.h"
#include "wine.h"

namespace quarlo::win32 {
namespace {

TEST(Win32Registry, RunEntryIsWrittenReadAndRemoved) {
    const std::u16string name = u"QuarloTest" + test::u16(std::to_string(own_pid()));
    const std::u16string line = u"\"C:\\Program Files\\DJ Sorvane\\DJSorvane.exe\" --minimized";
    std::uint32_t error = 1;
    EXPECT_FALSE(run_entry(name, error));
    EXPECT_EQ(error, 0u);
    ASSERT_TRUE(set_run_entry(name, line, error));
    EXPECT_EQ(run_entry(name, error), line);
    EXPECT_TRUE(remove_run_entry(name, error));
    EXPECT_FALSE(remove_run_entry(name, error));
    EXPECT_EQ(error, 0u) << "no entry is no failure";
}

TEST(Win32Registry, UserTextIsReadAsStoredAndOnlyText) {
    const wchar_t* key = L"Software\\QuarloTest";
    const wchar_t value[] = L"%USERPROFILE%\\Music";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"folder", REG_EXPAND_SZ, value, sizeof value), ERROR_SUCCESS);
    const DWORD number = 7;
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"number", REG_DWORD, &number, sizeof number), ERROR_SUCCESS);
    EXPECT_EQ(user_registry_text(u"Software\\QuarloTest", u"folder"), u"%USERPROFILE%\\Music");
    EXPECT_FALSE(user_registry_text(u"Software\\QuarloTest", u"number"));
    EXPECT_FALSE(user_registry_text(u"Software\\QuarloTest", u"missing"));
    EXPECT_FALSE(user_registry_text(u"Software\\QuarloNoSuchKey", u"folder"));
    RegDeleteTreeW(HKEY_CURRENT_USER, key);
}

TEST(Win32Protection, SealedDataComesBackAndTamperingIsRefused) {
    const std::string secret = "tg-token:123456:ABC";
    const std::vector<std::uint8_t> clear(secret.begin(), secret.end());
    const auto sealed = protect(clear);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(std::search(sealed->begin(), sealed->end(), clear.begin(), clear.end()), sealed->end())
        << "the secret must not be readable in the sealed form";
    EXPECT_EQ(unprotect(*sealed), clear);
    auto broken = *sealed;
    broken[broken.size() / 2] ^= 0x55;
    EXPECT_FALSE(unprotect(broken));
    EXPECT_FALSE(unprotect({1, 2, 3}));
}

}  // namespace
}  // namespace quarlo::win32
