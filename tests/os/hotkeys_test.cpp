/*
 * Checks the text form of keyboard shortcuts through tables of inputs and expected results, with
 * no window, display or system registration. Text is brought to one normal form, from which the
 * expected labels and Windows codes follow, while key presses travel the other way, from Qt's key
 * and modifiers to the same text. The two directions treat bad input differently: unreadable text
 * becomes the default ctrl+space, but an unusable key press gives no text at all.
 */
#include "os/hotkeys.h"
#include "support/printers.h"

#include <gtest/gtest.h>

using namespace quarlo;

namespace {
const std::optional<QString> none;
// Decodes as UTF-8, which the Hebrew expectations further down depend on.
QString q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Modifiers come out in the order ctrl, alt, shift, cmd, with repeats and empty parts dropped, so
// "alt++f+" gives "alt+f". The key has to come last, and a lone letter or digit is refused while
// f5 or tab may stand alone.
TEST(OsHotkeys, NormalFormOfValidAndBrokenTexts) {
    const std::vector<std::pair<QString, QString>> cases = {
        {q("Shift + CTRL + F"), q("ctrl+shift+f")},
        {q("shift+alt+ctrl+cmd+a"), q("ctrl+alt+shift+cmd+a")},
        {q("alt+alt+space"), q("alt+space")},
        {q("ctrl+space+"), q("ctrl+space")},
        {q("alt++f+"), q("alt+f")},
        {q("f5"), q("f5")},
        {q("F12"), q("f12")},
        {q("tab"), q("tab")},
        {q("shift+tab"), q("shift+tab")},
        {q("cmd+space"), q("cmd+space")},
        // Broken texts read as the default.
        {q("ctrl+"), q("ctrl+space")},
        {q("a"), q("ctrl+space")},
        {q("f"), q("ctrl+space")},
        {q("7"), q("ctrl+space")},
        {q("win+l"), q("ctrl+space")},
        {q("ctrl+enter"), q("ctrl+space")},
        {q("ctrl+f13"), q("ctrl+space")},
        {q("f0"), q("ctrl+space")},
        {q("ctrl+space+ctrl"), q("ctrl+space")},
        {q(""), q("ctrl+space")},
        {QString(), q("ctrl+space")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(hotkeys::normal(in), out) << in.toStdString();
    EXPECT_EQ(hotkeys::parse(q("Shift + CTRL + F")), (hotkeys::Shortcut{hotkeys::Ctrl | hotkeys::Shift, q("f")}));
    // 26 letters, 10 digits, f1 to f12, space and tab add up to 50; a change to the key set has to
    // change this number too.
    EXPECT_EQ(hotkeys::KEYS().size(), 50);
}

TEST(OsHotkeys, LabelsAndWindowsCodes) {
    const std::vector<std::pair<QString, QString>> labels = {
        {q("cmd+space"), q("Win+Space")}, {q("ctrl+1"), q("Ctrl+1")},       {q("ctrl+shift+f"), q("Ctrl+Shift+F")},
        {q("f5"), q("F5")},               {q("tab"), q("Tab")},             {q("nonsense"), q("Ctrl+Space")},
        {q("alt+f12"), q("Alt+F12")},     {q("cmd+alt+z"), q("Alt+Win+Z")},
    };
    for (const auto& [in, out] : labels) EXPECT_EQ(hotkeys::label(in), out) << in.toStdString();

    // Each pair is the Windows virtual key code and the sum of the modifier bits: alt 1, ctrl 2,
    // shift 4, win 8. So ctrl+shift+f is 70 (the code of "F") with 2 + 4 = 6, and the lone "f"
    // falls back to ctrl+space, 32 with 2.
    const std::vector<std::pair<QString, std::pair<int, int>>> codes = {
        {q("ctrl+shift+f"), {70, 6}}, {q("f5"), {116, 0}}, {q("alt+space"), {32, 1}}, {q("cmd+l"), {76, 8}},
        {q("tab"), {9, 0}},           {q("f"), {32, 2}},   {q("f12"), {123, 0}},    {q("ctrl+0"), {48, 2}},
    };
    for (const auto& [in, out] : codes) EXPECT_EQ(hotkeys::win_codes(in), out) << in.toStdString();
}

TEST(OsHotkeys, KeyPressesOfTheRecorder) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<QString> text;
    };
    // Qt reports Shift+Tab as Key_Backtab, so it must be turned back into tab. The keypad flag is
    // ignored, and a modifier pressed by itself yields nothing, since the combination has no key
    // yet.
    const std::vector<Case> cases = {
        {Qt::Key_Backtab, Qt::ShiftModifier, q("shift+tab")},
        {Qt::Key_Shift, Qt::ShiftModifier, none},
        {Qt::Key_Control, Qt::ControlModifier, none},
        {Qt::Key_A, Qt::NoModifier, none},
        {Qt::Key_5, Qt::NoModifier, none},
        {Qt::Key_F5, Qt::NoModifier, q("f5")},
        {Qt::Key_Tab, Qt::NoModifier, q("tab")},
        {Qt::Key_Space, Qt::ControlModifier | Qt::MetaModifier, q("ctrl+cmd+space")},
        {Qt::Key_A, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, q("ctrl+alt+shift+a")},
        {Qt::Key_7, Qt::AltModifier | Qt::KeypadModifier, q("alt+7")},
        {Qt::Key_Escape, Qt::NoModifier, none},
        {Qt::Key_Return, Qt::ControlModifier, none},
        {Qt::Key_F13, Qt::NoModifier, none},
    };
    for (const auto& c : cases) EXPECT_EQ(hotkeys::from_qt(c.key, c.mods), c.text) << c.key;
}

// A use belongs to the exact combination: ctrl+c has one, ctrl+shift+c has none.
TEST(OsHotkeys, CommonUseAndGlobalRule) {
    const std::vector<std::pair<QString, std::optional<QString>>> uses = {
        {q("ctrl+c"), q("העתקה")},
        {q("ctrl+shift+c"), none},
        {q("ctrl+f"), q("חיפוש בתוך תוכנה")},
        {q("ctrl+t"), q("לשונית חדשה")},
        {q("ctrl+b"), none},
        {q("alt+tab"), q("מעבר בין תוכנות פתוחות")},
        {q("cmd+tab"), q("מעבר בין תוכנות פתוחות")},
        {q("ctrl+tab"), none},
        {q("alt+shift+tab"), none},
        {q("alt+f4"), q("סגירת התוכנה שפתוחה")},
        {q("ctrl+f4"), none},
        {q("cmd+l"), q("נעילת המחשב")},
        {q("cmd+r"), q("חלון 'הפעלה'")},
        {q("cmd+space"), none},
        {q("ctrl+space"), none},
        {q("f5"), none},
        {q("garbage"), none},
    };
    for (const auto& [in, out] : uses) EXPECT_EQ(hotkeys::common_use(in), out) << in.toStdString();

    // Only tab alone or with shift is refused as a global shortcut; "broken" passes, just as the
    // default it reads as would.
    const std::vector<std::pair<QString, bool>> global = {
        {q("tab"), false},     {q("shift+tab"), false}, {q("ctrl+tab"), true},
        {q("alt+tab"), true},  {q("f5"), true},         {q("broken"), true},
    };
    for (const auto& [in, ok] : global) EXPECT_EQ(hotkeys::global_ok(in), ok) << in.toStdString();
    EXPECT_FALSE(hotkeys::mac_input_switch_conflict(q("ctrl+space")));
}
