// The clipboard: text, every format saved and put back, a busy clipboard, and a paste.
#include "../../../src/os/win32/native/w32.h"
#include "test_windows.h"
#include "wine.h"

namespace quarlo::win32 {
namespace {

TEST(Win32Clipboard, TextRoundTripsIncludingEmptyAndOutsideTheBmp) {
    for (const std::u16string t : {std::u16string(u"abc"), std::u16string(u"\u05e9\u05d9\u05e8 \U0001F3B5"), std::u16string()}) {
        ASSERT_TRUE(set_clipboard_text(t));
        const auto got = clipboard_text();
        ASSERT_TRUE(got) << "empty text reads as a text, not as none";
        EXPECT_EQ(*got, t);
    }
}

TEST(Win32Clipboard, EveryFormatIsPutBackAsItWas) {
    const UINT custom = RegisterClipboardFormatW(L"Quarlo Test Format");
    std::vector<std::uint8_t> dib(sizeof(BITMAPINFOHEADER) + 4 * 4, 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = 2;
    h->biHeight = 2;
    h->biPlanes = 1;
    h->biBitCount = 32;
    dib[sizeof(BITMAPINFOHEADER)] = 0x7F;
    const std::u16string text = u"user's text";
    std::vector<std::uint8_t> text_bytes(reinterpret_cast<const std::uint8_t*>(text.c_str()),
                                         reinterpret_cast<const std::uint8_t*>(text.c_str() + text.size() + 1));
    const std::vector<ClipFormat> user = {{CF_UNICODETEXT_ID, u"", text_bytes},
                                          {custom, u"Quarlo Test Format", {1, 2, 3, 4, 5}},
                                          {CF_DIB, u"", dib}};
    ASSERT_TRUE(set_clipboard_formats(user));

    const auto saved = clipboard_formats();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(set_clipboard_text(u"pasted"));
    ASSERT_TRUE(set_clipboard_formats(*saved));

    const auto back = clipboard_formats();
    ASSERT_TRUE(back);
    for (const ClipFormat& want : user) {
        bool found = false;
        for (const ClipFormat& f : *back) {
            if (f.id != want.id) continue;
            found = true;
            // Blocks may come back rounded up; the data itself is unchanged.
            ASSERT_GE(f.data.size(), want.data.size());
            EXPECT_TRUE(std::equal(want.data.begin(), want.data.end(), f.data.begin())) << "format " << want.id;
        }
        EXPECT_TRUE(found) << "format " << want.id;
    }
    EXPECT_EQ(clipboard_text(), text);
}

TEST(Win32Clipboard, EmptyListEmptiesTheClipboard) {
    ASSERT_TRUE(set_clipboard_text(u"x"));
    ASSERT_TRUE(set_clipboard_formats({}));
    EXPECT_FALSE(clipboard_text());
    const auto all = clipboard_formats();
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
}

TEST(Win32Clipboard, BusyClipboardIsNeitherReadNorWritten) {
    ASSERT_TRUE(set_clipboard_text(u"kept"));
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, L"QuarloTestClipboardOpen");
    const auto helper = test::start_helper(u"hold-clipboard QuarloTestClipboardOpen 2000");
    ASSERT_NE(helper, 0u);
    ASSERT_EQ(WaitForSingleObject(opened, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(clipboard_formats());
    EXPECT_FALSE(clipboard_text());
    EXPECT_FALSE(set_clipboard_text(u"lost"));
    EXPECT_EQ(test::wait_helper(helper), 0);
    CloseHandle(opened);
    EXPECT_EQ(clipboard_text(), u"kept");
}

TEST(Win32Clipboard, HebrewArrivesThroughCtrlV) {
    test::TestWindow w(u"paste", u"QuarloPaste", 100, 100, 500, 200, 0x808080, true);
    w.focus_edit();
    const std::u16string name = u"\u05e2\u05d5\u05de\u05e8 \u05d0\u05d3\u05dd - \u05e9\u05d9\u05e8";
    ASSERT_TRUE(set_clipboard_text(name));
    send_key(0xA2, false);
    send_key('V', false);
    send_key('V', true);
    send_key(0xA2, true);
    ASSERT_TRUE(test::pump_until([&] { return !w.edit_text().empty(); }));
    EXPECT_EQ(w.edit_text(), name);
}

}  // namespace
}  // namespace quarlo::win32
