// The search window's texts and numbers: short counts and sizes, Hebrew-or-not, the status, hint
// and column-title lines, day labels, the song-now markup, the stored size and place, and the
// Ctrl letters in any keyboard layout.
#include "ui/formats.h"

#include "u8_text.h"

#include <QKeyEvent>
#include <gtest/gtest.h>

#include <optional>

namespace quarlo::ui {
namespace {

using test::u8;
using Json = nlohmann::ordered_json;

// Runs the search window's formatting and geometry functions over tables of inputs and compares
// the exact results. The values sit around the points where an output changes: a new unit, a
// rounding half, a singular form, the edge of a screen. Each test stands alone and calls plain
// functions, so no window is opened and the order of the tests does not matter. Texts that mix
// Hebrew and Latin are compared together with their invisible direction marks.
TEST(UiFormats, ShortNumber) {
    // One decimal at most, and a zero decimal is dropped: 1,049 gives 1K and 1,050 gives 1.1K. The
    // unit is chosen before rounding, so 999,950 becomes 1000K and not 1M.
    const struct {
        std::optional<std::int64_t> n;
        const char* out;
    } cases[] = {
        {std::nullopt, ""}, {0, "0"}, {999, "999"}, {1'000, "1K"}, {1'049, "1K"}, {1'050, "1.1K"}, {1'234, "1.2K"},
        {999'949, "999.9K"}, {999'950, "1000K"}, {999'999, "1000K"}, {1'000'000, "1M"}, {1'049'999, "1M"},
        {2'500'000, "2.5M"}, {1'000'000'000, "1000M"},
    };
    // A missing number appears as -1 in the failure message.
    for (const auto& c : cases) EXPECT_EQ(short_number(c.n), u8(c.out)) << (c.n ? *c.n : -1);
}

TEST(UiFormats, SizeText) {
    // One byte still shows as 1KB, while zero and a missing size show nothing. Megabytes begin
    // near 0.05 MB, between 52,428 and 60,000 bytes. Below 10 MB there is one decimal, from 10 MB
    // on none, and an exact half goes to the even number: 10.5 MB gives 10MB and 11.5 MB gives
    // 12MB.
    const struct {
        std::optional<std::int64_t> n;
        const char* out;
    } cases[] = {
        {std::nullopt, ""}, {0, ""}, {1, "1KB"}, {48 * 1024, "48KB"}, {52'428, "51KB"}, {60'000, "0.1MB"}, {1'048'576, "1.0MB"}, {5 * 1'048'576, "5.0MB"},
        {10'485'759, "10.0MB"}, {10'485'760, "10MB"}, {11'010'048, "10MB"}, {12'058'624, "12MB"},
        {1'073'741'824, "1024MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(size_text(c.n), u8(c.out)) << (c.n ? *c.n : -1);
}

TEST(UiFormats, MostlyHebrew) {
    // Hebrew letters must outnumber Latin ones: 5 against 4 is enough, 3 against 3 is not. Other
    // scripts, digits and vowel points are not counted, so two Hebrew letters beside a Russian
    // word win 2 to 0.
    const struct {
        const char* text;
        bool out;
    } cases[] = {
        {"", false},
        {"123 - (!)", false},
        {"\u05b0\u05b4\u05bc", false},  // points only
        {"אבג abc", false},             // a tie
        {"אבגדה abcd", true},
        {"Привет אב", true},            // Cyrillic counts on neither side
        {"مرحبا ab", false},            // nor Arabic
        {"שלום עולם - Remix", true},
        {"Omer Adam - שני", false},
    };
    for (const auto& c : cases) EXPECT_EQ(mostly_hebrew(u8(c.text)), c.out) << c.text;
}

TEST(UiFormats, WholeNumbersAndGroups) {
    EXPECT_EQ(bpm_text(127.6), "128");
    EXPECT_EQ(bpm_text(126.5), "126");  // an exact half goes to the even neighbour
    EXPECT_EQ(bpm_text(125.5), "126");
    // A tempo of zero gives an empty text and not a 0.
    EXPECT_EQ(bpm_text(0.0), "");
    EXPECT_EQ(whole(124.5), "124");
    const struct {
        std::int64_t n;
        const char* out;
    } groups[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {1234567, "1,234,567"}, {-12345, "-12,345"}};
    for (const auto& g : groups) EXPECT_EQ(grouped(g.n), g.out);
}

TEST(UiFormats, FloorDivisionAndModulo) {
    const struct {
        // The quotient rounds toward minus infinity, where the / of C++ cuts toward zero: -7 / 2
        // is -4 here and not -3. In each row a = q * b + r holds, as in -4 * 2 + 1 = -7, and a
        // nonzero remainder takes the sign of the divisor.
        long long a, b, q, r;
    } cases[] = {{7, 2, 3, 1}, {-7, 2, -4, 1}, {-1, 8, -1, 7}, {-8, 8, -1, 0}, {7, -2, -4, -1}, {0, 5, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(floor_div(c.a, c.b), c.q) << c.a << "/" << c.b;
        EXPECT_EQ(floor_mod(c.a, c.b), c.r) << c.a << "%" << c.b;
    }
}

TEST(UiFormats, StatusText) {
    // During a scan the number of files comes before the number of songs.
    EXPECT_EQ(status_text(12345, true, 2000, std::nullopt), u8("סורק את המחשב… 2,000 קבצים  |  12,345 שירים"));
    EXPECT_EQ(status_text(5, false, 0, std::nullopt), u8("5 שירים"));
    // Both flags are set here, and the first one decides the wording. The next line has only the
    // second flag and gets the syncing text.
    EXPECT_EQ(status_text(5, false, 0, TelegramCounts{0, true, true}), u8("5 שירים  |  טלגרם: 0 (נטען…)"));
    EXPECT_EQ(status_text(5, false, 0, TelegramCounts{1500, false, true}), u8("5 שירים  |  טלגרם: 1,500 (מסנכרן…)"));
    EXPECT_EQ(status_text(5, false, 0, TelegramCounts{3, false, false}), u8("5 שירים  |  טלגרם: 3"));
    // A count of one has its own wording without a digit, for files and for songs.
    EXPECT_EQ(status_text(1, true, 1, std::nullopt), u8("סורק את המחשב… קובץ אחד  |  שיר אחד"));
}

TEST(UiFormats, HintLineFollowsSwapAndTheDjProgram) {
    const QString sep = QStringLiteral("  ·  ");
    const QString line = hint_text(false, {QStringLiteral("A"), QStringLiteral("B")}, QStringLiteral("Preparation"));
    // The line opens with a right-to-left mark, which keeps its direction Hebrew even though the
    // first item starts with arrows. mid(1) removes it before the split.
    ASSERT_TRUE(line.startsWith(QChar(0x200F)));
    const QStringList parts = line.mid(1).split(sep);
    // U+2066 and U+2069 enclose each Latin piece and keep its characters in left-to-right order
    // inside the Hebrew line.
    const char* const expected[] = {
        "\u2066↑ ↓\u2069 בחירה",          "\u2066Shift+←\u2069 לדק \u2066A\u2069",
        "\u2066Shift+→\u2069 לדק \u2066B\u2069", "\u2066Shift+↓\u2069 סימון",
        "\u2066Shift+↑\u2069 ל-Preparation", "\u2066Enter\u2069 הורדה 📥",
        "\u2066Tab\u2069 ★ / 🌍 / 🎯",      "\u2066Ctrl+Z\u2069 📌",
        "\u2066Esc\u2069 סגירה",
    };
    // Must stop the test on failure, because the loop below reads nine parts by index.
    ASSERT_EQ(parts.size(), 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(parts[i], u8(expected[i])) << i;

    const QStringList swapped =
        hint_text(true, {QStringLiteral("1"), QStringLiteral("2")}, QStringLiteral("Tag List")).mid(1).split(sep);
    // Swapping exchanges the arrows and not the decks: the first deck is still listed first, now
    // with the right arrow.
    EXPECT_EQ(swapped[1], u8("\u2066Shift+→\u2069 לדק \u20661\u2069"));
    EXPECT_EQ(swapped[2], u8("\u2066Shift+←\u2069 לדק \u20662\u2069"));
    EXPECT_EQ(swapped[4], u8("\u2066Shift+↑\u2069 ל-Tag List"));
}

TEST(UiFormats, SongColumnTitle) {
    EXPECT_EQ(count_label({}, true, false), u8("שיר"));
    // The fields are the total, the songs on the computer, those in Telegram and whether the rows
    // are playlists. 10 + 2 makes up the 12, so nothing is reported as left over.
    EXPECT_EQ(count_label({12, 10, 2, false}, true, false), u8("שיר  ·  12 שירים ברשימה · 💻 10 במחשב · 📥 2 בטלגרם"));
    // With the second argument false and no Telegram songs, the Telegram part disappears.
    EXPECT_EQ(count_label({12, 12, 0, false}, false, false), u8("שיר  ·  12 שירים ברשימה · 💻 12 במחשב"));
    EXPECT_EQ(count_label({7, 0, 0, true}, true, false), u8("פלייליסט  ·  7 ברשימה"));
    // The third argument names the rest, 5 - 2 - 0 = 3, as missing songs. The next line leaves it
    // false, and its rest of 5 is called ideas.
    EXPECT_EQ(count_label({5, 2, 0, false}, true, true), u8("שיר  ·  5 שירים ברשימה · 💻 2 במחשב · 📥 0 בטלגרם · 3 חסרים"));
    EXPECT_EQ(count_label({5, 0, 0, false}, false, false), u8("שיר  ·  5 שירים ברשימה · 💻 0 במחשב · 5 רעיונות"));
    EXPECT_EQ(count_label({1, 1, 0, false}, false, false), u8("שיר  ·  שיר אחד ברשימה · 💻 1 במחשב"));
}

TEST(UiFormats, DayLabels) {
    // A negative number of days reads as today.
    EXPECT_EQ(day_label(-3), u8("🆕 היום"));
    EXPECT_EQ(day_label(0), u8("🆕 היום"));
    EXPECT_EQ(day_label(1), u8("🆕 אתמול"));
    EXPECT_EQ(day_label(5), u8("🆕 לפני 5 ימים"));
}

TEST(UiFormats, BpmAndKeyMarkup) {
    EXPECT_EQ(bpm_key_html(0.0, QString()), QString());
    EXPECT_EQ(bpm_key_html(125.6, QString()),
              u8("&nbsp;&nbsp;&nbsp;<span style='color:#FFF4DE'>\u2066126 BPM\u2069</span>"));
    // Only the start and the end are compared, which leaves the key's background colour open to
    // change.
    const QString tagged = bpm_key_html(124.5, QStringLiteral("Am"));
    EXPECT_TRUE(tagged.startsWith(u8("&nbsp;&nbsp;&nbsp;<span style='color:#FFF4DE'>\u2066124 BPM\u2069</span>&nbsp;&nbsp;"
                                     "<span style='background-color:#")));
    EXPECT_TRUE(tagged.endsWith(u8("'><b>&nbsp;\u2066Am\u2069&nbsp;</b></span>")));
    // A key without a colour is bold text; a tag that carries markup is shown as text.
    EXPECT_EQ(bpm_key_html(0.0, QStringLiteral("x1")), u8("&nbsp;&nbsp;&nbsp;<b>x1</b>"));
    // Tags come from music files, so their text is escaped before it goes into the markup.
    EXPECT_EQ(bpm_key_html(0.0, QStringLiteral("<img src=x>")), u8("&nbsp;&nbsp;&nbsp;<b>&lt;img src=x&gt;</b>"));
}

TEST(UiFormats, StoredSize) {
    // Anything but an array of exactly two numbers gives the default 960 x 470. Numbers are cut to
    // whole pixels, raised to at least 620 x 300, and limited before the conversion to int, which
    // 1e300 would overflow.
    const struct {
        Json v;
        QSize out;
    } cases[] = {
        {nullptr, {960, 470}},
        {Json::array({500, 200}), {620, 300}},
        {Json::array({1400, 900}), {1400, 900}},
        {Json::array({800.9, 600}), {800, 600}},
        {Json::array({800}), {960, 470}},
        {Json::array({800, 600, 1}), {960, 470}},
        {Json::array({"800", 600}), {960, 470}},  // not two numbers: absent
        {Json::array({true, 600}), {960, 470}},
        {Json::object(), {960, 470}},
        {Json::array({1e300, 600}), {2'000'000'000, 600}},
    };
    for (const auto& c : cases) EXPECT_EQ(saved_size(c.v), c.out) << c.v.dump();
}

TEST(UiFormats, HomePosition) {
    const QRect screen(0, 0, 1920, 1040);
    // Centred on this screen, x is (1920 - 960) / 2 = 480 in the checks that follow.
    const QSize size(960, 470);
    // The saved x only chooses the screen; the window comes back centred at the saved height.
    EXPECT_EQ(home_position(QPoint(100, 300), {screen}, screen, size), QPoint(480, 300));
    // 900 would push the window below the screen, so y stops at 566, which leaves 4 pixels under
    // it.
    EXPECT_EQ(home_position(QPoint(100, 900), {screen}, screen, size), QPoint(480, 1040 - 470 - 4));
    // This screen starts at y = -15, so -10 is a valid height and is kept. The next check asks for
    // -30 and gets the top edge.
    EXPECT_EQ(home_position(QPoint(100, -10), {QRect(0, -15, 1920, 1040)}, screen, size), QPoint(480, -10));
    EXPECT_EQ(home_position(QPoint(100, -30), {QRect(0, -15, 1920, 1040)}, screen, size), QPoint(480, -15));
    // No saved place, or one on no screen: low and centred on the pointer's screen.
    EXPECT_EQ(home_position(std::nullopt, {screen}, screen, size), QPoint(480, 1040 - 470 - 16));
    EXPECT_EQ(home_position(QPoint(5000, 300), {screen}, screen, size), QPoint(480, 554));
    // A second screen to the left, with an odd width: the half is taken toward minus infinity.
    const QRect left(-1281, 0, 1281, 1000);
    // (1281 - 960) / 2 is 160.5, taken as 160, and -1281 + 160 = -1121.
    EXPECT_EQ(home_position(QPoint(-1200, 100), {screen, left}, screen, size), QPoint(-1121, 100));
    // A window one pixel wider than the screen shows the rounding: -1 / 2 goes down to -1 and
    // gives -1282, where cutting toward zero would give -1281.
    EXPECT_EQ(home_position(QPoint(-1200, 100), {screen, left}, screen, QSize(1282, 300)), QPoint(-1282, 100));
    EXPECT_EQ(home_position(std::nullopt, {screen, left}, left, QSize(1282, 300)), QPoint(-1282, 1000 - 300 - 16));
}

TEST(UiFormats, PressEdges) {
    const QSize s(960, 470);
    // Left and top take pixels 0 to 7. Right begins at 953, one past w - 8 = 952, and bottom at
    // 463, so those bands are 7 pixels wide. A corner reports both of its edges.
    const struct {
        QPoint p;
        Qt::Edges out;
    } cases[] = {
        {{5, 5}, Qt::LeftEdge | Qt::TopEdge},
        {{7, 200}, Qt::LeftEdge},
        {{8, 200}, {}},
        {{952, 200}, {}},  // w - 8 is not in the right band
        {{953, 200}, Qt::RightEdge},
        {{500, 463}, Qt::BottomEdge},
        {{959, 469}, Qt::RightEdge | Qt::BottomEdge},
        {{500, 200}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(press_edges(c.p, s), c.out) << c.p.x() << "," << c.p.y();
}

TEST(UiFormats, CtrlLettersInAnyLayout) {
    const auto key = [](int code, Qt::KeyboardModifiers mods, quint32 vk, const QString& text = {}) {
        return QKeyEvent(QEvent::KeyPress, code, mods, 0, vk, 0, text);
    };
    // English layout; Hebrew layout (the Z key types ז and has no Latin key code); Shift or Alt too.
    EXPECT_TRUE(is_combo(key(Qt::Key_Z, Qt::ControlModifier, 90), QStringLiteral("Z")));
    // Qt reports the Hebrew letter as the key, so the match has to come from virtual key code 90,
    // which is Z.
    EXPECT_TRUE(is_combo(key(0x05D6, Qt::ControlModifier, 90, u8("ז")), QStringLiteral("Z")));
    EXPECT_TRUE(is_combo(key(0x05E9, Qt::ControlModifier | Qt::ShiftModifier, 65), QStringLiteral("A")));
    // The other way round: no virtual key code at all, and Qt's own key code is enough.
    EXPECT_TRUE(is_combo(key(Qt::Key_D, Qt::ControlModifier | Qt::AltModifier, 0), QStringLiteral("D")));
    EXPECT_FALSE(is_combo(key(Qt::Key_Z, Qt::NoModifier, 90), QStringLiteral("Z")));
    EXPECT_FALSE(is_combo(key(Qt::Key_Z, Qt::ControlModifier, 90), QStringLiteral("A")));
    // The right key with Shift alone is no match; Ctrl has to be held.
    EXPECT_FALSE(is_combo(key(0x05D6, Qt::ShiftModifier, 90), QStringLiteral("Z")));
}

}  // namespace
}  // namespace quarlo::ui
