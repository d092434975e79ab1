// The row menu's items for each kind of click, as a table.
#include "ui/row_actions.h"

#include "u8_text.h"

#include <gtest/gtest.h>

namespace quarlo::ui {
namespace {

using test::u8;

// Separators become "-", so the comparisons below check where they stand and how many come in a
// row, as well as the wording.
QStringList texts(const RowMenuInput& in) {
    QStringList out;
    for (const RowMenuItem& item : row_menu_items(in))
        out << (item.kind == RowMenuItem::Kind::separator ? QStringLiteral("-") : item.text);
    return out;
}

// Each input value brings its own block. The first adds the folder item, the second the delete
// item and a separator, the third the three playlist items, and the last two a separator with one
// Hebrew item each. With no playlists between them, two separators meet, as in the second case. A
// count above one is written into the text, so 3 gives "(3 שירים)".
TEST(RowMenu, ItemsForEachKindOfClick) {
    const QString open = u8("📂 פתח בתיקייה");
    const QStringList lists = {u8("🔴 פלייליסטים ביוטיוב עם השיר הזה"), u8("🟣 פלייליסטים ב-Deezer עם השיר הזה"),
                               u8("🔴🟣 פלייליסטים בשניהם יחד")};
    struct Case {
        const char* what;
        RowMenuInput in;
        QStringList items;
    };
    const std::vector<Case> cases = {
        {"one local song without Hebrew", {true, 1, false, 0, 0}, {open, u8("🗑 מחק מהמחשב   (Delete)"), "-"}},
        {"three selected, normal Hebrew",
         {true, 3, false, 3, 3},
         {open, u8("🗑 מחק מהמחשב (3 שירים)   (Delete)"), "-", "-", u8("🔄 הפוך עברית בשביל Traktor (3 שירים)"),
          u8("↩ החזר עברית רגילה (3 שירים)")}},
        {"clicked Telegram row beside a reversed local song",
         {false, 1, false, 0, 1},
         {u8("🗑 מחק מהמחשב   (Delete)"), "-", "-", u8("↩ החזר עברית רגילה")}},
        {"Telegram song alone with playlists", {false, 0, true, 0, 0}, lists},
        {"Telegram song alone in the tester profile", {false, 0, false, 0, 0}, {}},
        {"local song whose file is gone", {false, 0, false, 0, 0}, {}},
        {"local song with playlists", {true, 1, true, 1, 1},
         QStringList{open, u8("🗑 מחק מהמחשב   (Delete)"), "-"} + lists +
             QStringList{"-", u8("🔄 הפוך עברית בשביל Traktor"), u8("↩ החזר עברית רגילה")}},
    };
    for (const Case& c : cases) EXPECT_EQ(texts(c.in), c.items) << c.what;

    // The table compares texts alone, so the combined item's keys are checked here: it must carry
    // both services, in this order.
    const auto items = row_menu_items({false, 0, true, 0, 0});
    EXPECT_EQ(items[2].keys, (QStringList{"youtube", "deezer"}));
}

TEST(RowMenu, DeleteMessages) {
    // One name is shown as it is, while two or more become a count.
    EXPECT_EQ(delete_message({"A - One"}, {}, {}), u8("🗑 A - One — נמחק (בסל המחזור)"));
    EXPECT_EQ(delete_message({"a", "b"}, {"c"}, {"x.exe", "Traktor"}),
              u8("🗑 נמחקו 2 שירים (בסל המחזור)  ·  ⚠ לא נמחק: c — Traktor מחזיק אותו (טעון בדק). טען שיר אחר לדק ונסה שוב"));
    // With no program named as holding the files, the message blames Windows instead of advising
    // to load another song.
    EXPECT_EQ(delete_message({}, {"c", "d"}, {}), u8("⚠ לא נמחק: 2 שירים — ווינדוס לא איפשר להעביר לסל המחזור"));
}

}  // namespace
}  // namespace quarlo::ui
