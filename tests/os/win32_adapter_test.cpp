// The Windows backend's Qt adapter against a scripted Win32 layer: the conversions and the
// shared rules it applies to what the layer answers.
#include "os/win32/win32_protector.h"
#include "os/win32/win32_sysutil.h"
#include "scripted_win32.h"

#include "core/djsoft.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace quarlo {
namespace {

using win32::script;

class Win32Adapter : public ::testing::Test {
protected:
    void SetUp() override {
        win32::reset_script();
        djsoft::set_current(djsoft::TRAKTOR);
        os.pause = [this](double s) { slept += s; };
        os.clock = [this] { return now; };
    }
    void TearDown() override { djsoft::set_current(djsoft::TRAKTOR); }

    Win32SysUtil os;
    double slept = 0, now = 100.0;
};

win32::WindowInfo window(win32::Hwnd h, const char16_t* title, const char16_t* cls, win32::ProcessId pid, bool minimized = false) {
    return {h, title, cls, pid, true, minimized};
}

TEST_F(Win32Adapter, DjWindowMustBelongToTheDjProgram) {
    script().procs = {{10, u"chrome.exe"}, {11, u"Traktor.exe"}};
    script().windows = {window(1, u"Traktor Pro 4 - YouTube", u"NINormalWindow", 10),  // a browser tab
                        window(2, u"TRAKTOR PRO 4", u"NINormalWindow", 11, true),         // minimized
                        window(3, u"TRAKTOR PRO 4", u"ninormalwindow", 11),               // class case differs
                        window(4, u"TRAKTOR PRO 4", u"NINormalWindow", 11)};
    EXPECT_EQ(os.traktor_window(), WindowId(4));
    script().foreground = 4;
    EXPECT_TRUE(os.traktor_in_front());
    script().windows.pop_back();
    EXPECT_EQ(os.traktor_window(), WindowId());
    EXPECT_FALSE(os.traktor_in_front());
}

TEST_F(Win32Adapter, ProcessListIsReadOnlyForLikelyWindows) {
    script().windows = {window(1, u"Explorer", u"CabinetWClass", 10), window(2, u"Notes", u"Notepad", 12)};
    EXPECT_EQ(os.traktor_window(), WindowId());
    EXPECT_EQ(std::count(script().calls.begin(), script().calls.end(), "processes"), 0);
}

TEST_F(Win32Adapter, ForegroundCacheWalksOnlyOnChangeOrAfterTwoSeconds) {
    script().procs = {{11, u"Traktor.exe"}};
    script().windows = {window(4, u"Traktor", u"NINormalWindow", 11)};
    script().foreground = 4;
    auto walks = [] { return std::count(script().calls.begin(), script().calls.end(), "processes"); };
    EXPECT_TRUE(os.dj_in_front());
    EXPECT_TRUE(os.dj_in_front());
    EXPECT_EQ(walks(), 1);
    now += 2.5;
    EXPECT_TRUE(os.dj_in_front());
    EXPECT_EQ(walks(), 2);
    script().foreground = 0;
    EXPECT_FALSE(os.dj_in_front());
    EXPECT_EQ(walks(), 2) << "no window in front needs no walk";
}

TEST_F(Win32Adapter, RectanglesMonitorsAndScale) {
    script().rects[5] = {0, 0, 1000, 600};
    script().monitor = win32::Rect{0, 0, 800, 600};
    EXPECT_EQ(os.window_rect(WindowId(5)), QRect(0, 0, 1000, 600));
    EXPECT_EQ(os.visible_rect(WindowId(5)), QRect(0, 0, 800, 600));
    script().monitor = win32::Rect{-1920, 0, 0, 1080};
    script().rects[6] = {-300, 100, -99, 301};  // 201 by 201 on the left monitor
    EXPECT_EQ(os.visible_rect(WindowId(6)), QRect(-300, 100, 201, 201));
    script().rects[6] = {-300, 100, -100, 301};
    EXPECT_FALSE(os.visible_rect(WindowId(6)));
    EXPECT_EQ(os.window_rect(WindowId(9)), QRect());
    EXPECT_FALSE(os.visible_rect(WindowId(9)));
    // A framed window: its content is the client area, and only that is clipped and looked at.
    script().monitor = win32::Rect{0, 0, 1920, 1080};
    script().rects[7] = {-8, 0, 1928, 1048};
    script().clients[7] = {0, 31, 1920, 1040};
    EXPECT_EQ(os.window_rect(WindowId(7)), QRect(-8, 0, 1936, 1048));
    EXPECT_EQ(os.content_rect(WindowId(7)), QRect(0, 31, 1920, 1009));
    EXPECT_EQ(os.visible_rect(WindowId(7)), QRect(0, 31, 1920, 1009));
    EXPECT_EQ(os.content_rect(WindowId(9)), QRect());
    for (auto [dpi, scale] : {std::pair{96u, 1.0}, {120u, 1.25}, {144u, 1.5}}) {
        script().dpi = dpi;
        EXPECT_DOUBLE_EQ(os.ui_scale(WindowId(5), 2.0), scale);
    }
    script().dpi.reset();
    EXPECT_DOUBLE_EQ(os.ui_scale(WindowId(5), 1.0), 1.25);
}

win32::Pixels pixels(int w, int h, std::uint32_t fill) {
    return {w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, fill)};
}

TEST_F(Win32Adapter, CapturesBecomeRgb32PicturesOrNothing) {
    script().screen = pixels(300, 250, 0xFF123456);
    const QImage s = os.grab_screen(QRect(10, 10, 300, 250));
    ASSERT_FALSE(s.isNull());
    EXPECT_EQ(s.format(), QImage::Format_RGB32);
    EXPECT_EQ(s.size(), QSize(300, 250));
    EXPECT_EQ(s.pixel(299, 249) & 0xFFFFFF, 0x123456u);
    script().calls.clear();
    EXPECT_TRUE(os.grab_screen(QRect(10, 10, 0, 250)).isNull());
    EXPECT_TRUE(script().calls.empty()) << "an empty rectangle asks the system nothing";
    script().screen.reset();
    EXPECT_TRUE(os.grab_screen(QRect(0, 0, 300, 300)).isNull()) << "a failed copy is no black picture";

    // The window picture is cut at the rectangle's place in the window.
    script().rects[5] = {100, 50, 500, 350};
    script().window_picture = pixels(400, 300, 0);
    script().window_picture->data[static_cast<std::size_t>(60) * 400 + 110] = 0x00FF0000;  // window (110, 60)
    const QImage cut = os.grab_window(WindowId(5), QRect(200, 100, 250, 220));  // from window (100, 50)
    ASSERT_FALSE(cut.isNull());
    EXPECT_EQ(cut.size(), QSize(250, 220));
    EXPECT_EQ(cut.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    script().window_picture = pixels(400, 300, 0);
    EXPECT_TRUE(os.grab_window(WindowId(5), QRect(200, 100, 250, 220)).isNull()) << "blank counts as failed";
    script().print_window_calls = 0;
    EXPECT_TRUE(os.grab_window(WindowId(8), QRect(0, 0, 300, 300)).isNull());
    EXPECT_EQ(script().print_window_calls, 0) << "a window that is gone is not drawn";
}

TEST_F(Win32Adapter, KeysAreCheckedFirstThenPressedAndReleasedInReverse) {
    os.press_keys(QStringLiteral("ALT+l"));
    using K = std::pair<std::uint16_t, bool>;
    EXPECT_EQ(script().keys_sent, (std::vector<K>{{164, false}, {'L', false}, {'L', true}, {164, true}}));
    EXPECT_DOUBLE_EQ(slept, 0.08);
    script().keys_sent.clear();
    for (const char* bad : {"ctrl+ f", "", "ctrl+f5", "space"})
        EXPECT_THROW(os.press_keys(QString::fromLatin1(bad)), std::invalid_argument) << bad;
    EXPECT_TRUE(script().keys_sent.empty());
}

TEST_F(Win32Adapter, ClickAndModifierWait) {
    os.click(QPoint(-5, 7));
    EXPECT_EQ(script().moves, (std::vector<win32::Point>{{-5, 7}}));
    EXPECT_EQ(script().calls, (std::vector<std::string>{"left_down", "left_up"}));
    EXPECT_EQ(os.cursor_pos(), QPoint(-5, 7));
    EXPECT_TRUE(os.wait_modifiers_up(1.5));
    script().keys_down[0x10] = true;
    os.pause = [this](double s) { now += s; };
    EXPECT_FALSE(os.wait_modifiers_up(0.1));
    EXPECT_FALSE(os.wait_modifiers_up(0));
}

std::vector<std::uint8_t> utf16z(const std::u16string& t) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(t.c_str());
    return {b, b + (t.size() + 1) * 2};
}

TEST_F(Win32Adapter, PasteRestoresEveryFormatAndTypesNothingWhileBusy) {
    const std::vector<win32::ClipFormat> user = {{13, u"", utf16z(u"abc")},
                                                 {0xC123, u"HTML Format", {'<', 'b', '>'}},
                                                 {8, u"", {1, 2, 3, 4}}};
    script().clipboard = user;
    ASSERT_TRUE(os.paste_text(QStringLiteral("שיר")));
    using K = std::pair<std::uint16_t, bool>;
    EXPECT_EQ(script().keys_sent, (std::vector<K>{{162, false}, {'V', false}, {'V', true}, {162, true}}));
    ASSERT_TRUE(script().clipboard);
    ASSERT_EQ(script().clipboard->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ((*script().clipboard)[i].data, user[i].data);
        EXPECT_EQ((*script().clipboard)[i].name, user[i].name);
        if (user[i].name.empty()) {
            EXPECT_EQ((*script().clipboard)[i].id, user[i].id);
        }
    }

    script().keys_sent.clear();
    script().clipboard.reset();  // held by another program
    EXPECT_FALSE(os.paste_text(QStringLiteral("x")));
    EXPECT_TRUE(script().keys_sent.empty());
}

TEST_F(Win32Adapter, ClipboardTextAndForeignPlainText) {
    ASSERT_TRUE(os.set_clipboard_text(QString()));
    EXPECT_EQ(os.get_clipboard_text(), QString());
    ClipboardContent c;
    c.formats.emplace_back(QStringLiteral("text/plain"), QStringLiteral("שלום").toUtf8());
    c.formats.emplace_back(QStringLiteral("image/png"), QByteArray("no such format here"));
    ASSERT_TRUE(os.set_clipboard_content(c));
    EXPECT_EQ(os.get_clipboard_text(), QStringLiteral("שלום"));
    ASSERT_TRUE(os.set_clipboard_content({}));
    EXPECT_FALSE(os.get_clipboard_text());
}

TEST_F(Win32Adapter, ShortcutsAndTheirMessages) {
    ASSERT_TRUE(os.register_hotkey(QStringLiteral("ctrl+alt+k"), 1));
    ASSERT_EQ(script().hotkeys_held.size(), 1u);
    EXPECT_EQ(script().hotkeys_held[0].second, (3u << 16) | 'K');  // alt 1 | ctrl 2
    EXPECT_FALSE(os.register_hotkey(QStringLiteral("ctrl+alt+k"), 2));
    int msg[2] = {0x0312, 1};
    EXPECT_TRUE(os.is_hotkey_msg("windows_generic_MSG", msg, 1));
    EXPECT_FALSE(os.is_hotkey_msg("windows_generic_MSG", msg, 2));
    EXPECT_FALSE(os.is_hotkey_msg("xcb_generic_event_t", msg, 1));
    os.unregister_hotkey(1);
    EXPECT_TRUE(script().hotkeys_held.empty());
}

TEST_F(Win32Adapter, NativePaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"C:/Music//House/./a b.mp3", "C:\\Music\\House\\a b.mp3"},
        {"C:\\Music\\..\\Set\\", "C:\\Set"},
        {"C:/", "C:\\"},
        {"c:", "c:"},
        {"//server/share/x.mp3", "\\\\server\\share\\x.mp3"},
        {"a/../../b", "..\\b"},
        {"\\..\\x", "\\x"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(win32::native_path(QString::fromLatin1(in)), QString::fromLatin1(want)) << in;
}

TEST_F(Win32Adapter, TrashTrustsTheDiskNotTheAnswer) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("song.mp3"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // Reported done, yet the file is still there: a failure.
    script().trash_result = {0, false, false};
    EXPECT_FALSE(os.trash(file));
    EXPECT_EQ(script().last_path.find(u'/'), std::u16string::npos) << "the shell gets backslashes";
    ASSERT_TRUE(QFile::remove(file));
    EXPECT_TRUE(os.trash(file));
    script().trash_result = {0, true, false};
    EXPECT_FALSE(os.trash(file)) << "an aborted operation is no success";
}

TEST_F(Win32Adapter, ProgramsStartWithQuotedArgumentsAndShellActions) {
    ASSERT_TRUE(os.start_detached(QStringLiteral("C:/Program Files/DJ Sorvane/update.exe"),
                                  {QStringLiteral("--from"), QStringLiteral("C:\\a b\\"), QStringLiteral("say \"hi\"")}));
    EXPECT_EQ(script().last_application, u"C:\\Program Files\\DJ Sorvane\\update.exe");
    EXPECT_EQ(script().last_command_line,
              u"\"C:\\Program Files\\DJ Sorvane\\update.exe\" --from \"C:\\a b\\\\\" \"say \\\"hi\\\"\"");
    os.reveal(QStringLiteral("D:/Music/a b.mp3"));
    EXPECT_EQ(script().last_path, u"D:\\Music\\a b.mp3");
    EXPECT_EQ(os.locked_by(QStringLiteral("D:/x.mp3")).size(), 10);
}

TEST_F(Win32Adapter, StartupListAndSingleInstance) {
    EXPECT_FALSE(os.startup_entry(QStringLiteral("DJ Sorvane")));
    os.set_startup_entry(QStringLiteral("DJ Sorvane"), QStringLiteral("\"C:\\x.exe\" --tray"));
    EXPECT_EQ(os.startup_entry(QStringLiteral("DJ Sorvane")), QStringLiteral("\"C:\\x.exe\" --tray"));
    EXPECT_TRUE(os.remove_startup_entry(QStringLiteral("DJ Sorvane")));
    EXPECT_FALSE(os.remove_startup_entry(QStringLiteral("DJ Sorvane")));
    script().registry_error = 5;
    EXPECT_THROW(os.startup_entry(QStringLiteral("DJ Sorvane")), std::runtime_error);
    EXPECT_THROW(os.set_startup_entry(QStringLiteral("DJ Sorvane"), QStringLiteral("x")), std::runtime_error);

    for (auto [got, running] : {std::pair{win32::Instance::Held, false}, {win32::Instance::OtherHolds, true},
                                {win32::Instance::Failed, false}}) {
        script().instance = got;
        EXPECT_EQ(static_cast<SysUtil&>(os).already_running(), running);
    }
    EXPECT_EQ(script().last_path, u"QuarloPC_single_instance");
}

TEST_F(Win32Adapter, TraktorVersionFromTheRunningProgramFiles) {
    script().procs = {{20, u"Traktor.exe"}, {21, u"Traktor Pro 4.exe"}, {22, u"notepad.exe"}};
    script().paths = {{20, u"C:\\T\\Traktor.exe"}, {21, u"C:\\T4\\Traktor Pro 4.exe"}};
    script().versions = {{u"C:\\T\\Traktor.exe", {4, 4, 2, 17}}, {u"C:\\T4\\Traktor Pro 4.exe", {4, 4, 2, 3}}};
    EXPECT_EQ(os.traktor_version(), QVersionNumber(4, 4, 2));
    script().procs.push_back({23, u"Traktor.exe"});
    script().paths[23] = u"C:\\old\\Traktor.exe";
    script().versions[u"C:\\old\\Traktor.exe"] = {3, 11, 1, 17};
    EXPECT_EQ(os.traktor_version(), std::nullopt) << "two different versions";
}

TEST_F(Win32Adapter, DrivesAndFolders) {
    Drives& d = os.drives();
    const auto all = d.drives();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].letter, QStringLiteral("E:"));
    EXPECT_EQ(all[1].root, QStringLiteral("E:\\"));
    EXPECT_EQ(all[1].kind, DriveKind::Removable);
    EXPECT_TRUE(d.is_subst(QStringLiteral("s:")));
    EXPECT_FALSE(d.is_subst(QStringLiteral("C:")));
    EXPECT_EQ(d.music_folder(), QString());
    EXPECT_EQ(os.home_folder(), QStringLiteral("C:\\Users\\dj"));

    win32::FileFacts facts{5, 116444736000000000LL + 10'000'000LL, 0, 0x10 | 0x400, 0xA0000003};
    script().folder = std::vector<win32::FolderItem>{{u"junction", facts}, {u"a.mp3", {3, 116444736000000000LL, 0, 0x20, 0}}};
    const auto items = d.list_folder(QStringLiteral("C:/Music/"));
    EXPECT_EQ(script().last_path, u"C:\\Music");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].is_junction);
    EXPECT_TRUE(items[0].is_dir);
    EXPECT_FALSE(items[0].is_link);
    EXPECT_DOUBLE_EQ(items[0].status.mtime, 1.0);
    EXPECT_EQ(items[1].status.attributes, 0x20u);
    script().folder.reset();
    script().folder_error = 5;
    try {
        d.list_folder(QStringLiteral("C:/Secret"));
        ADD_FAILURE() << "no exception";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), 5);
    }
}

TEST_F(Win32Adapter, ProcessFacts) {
    Processes& p = os.processes();
    EXPECT_FALSE(p.use(0));
    EXPECT_FALSE(p.use(4));
    const auto u = p.use(7);
    ASSERT_TRUE(u);
    EXPECT_DOUBLE_EQ(u->mem_mb, 3.0);
    EXPECT_FALSE(p.same_session(5));
    EXPECT_FALSE(p.same_session(99));
    EXPECT_TRUE(p.same_session(6));
    EXPECT_EQ(p.windowed()[7].size(), 2u);
    EXPECT_EQ(p.cores(), 1);
    EXPECT_EQ(p.machine_times().total, 0u);
    EXPECT_DOUBLE_EQ(p.memory()->total_mb, 8192.0);
}

TEST_F(Win32Adapter, OpensThePowerSettingsPageOrThrows) {
    Processes& p = os.processes();
    EXPECT_TRUE(p.has_power_settings());
    p.open_power_settings();
    EXPECT_EQ(std::count(script().calls.begin(), script().calls.end(), "open_power_settings"), 1);
    script().power_page_ok = false;
    EXPECT_THROW(p.open_power_settings(), std::runtime_error);
}

TEST_F(Win32Adapter, ProtectorSealsAndNeverStoresTheClearValue) {
    Win32Protector prot;
    const QString token = QStringLiteral("123456:ABC-טוקן");
    const QString stored = prot.protect(token);
    EXPECT_TRUE(prot.is_protected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("ABC")));
    EXPECT_EQ(prot.unprotect(stored), token);
    EXPECT_FALSE(prot.unprotect(QStringLiteral("dpapi1:@@not base64@@")));
    EXPECT_FALSE(prot.unprotect(QStringLiteral("obf1:abc")));
    EXPECT_FALSE(prot.is_protected(QStringLiteral("obf1:abc")));
    script().seal_ok = false;
    EXPECT_THROW(prot.protect(token), std::runtime_error);
}

}  // namespace
}  // namespace quarlo
