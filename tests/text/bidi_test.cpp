// Direction marks of right-to-left lines, judged by where Qt's own text layout puts each piece
// of the line on screen, not by the marks themselves.
#include "text/bidi.h"

#include "support/reading_order.h"

#include <QFont>
#include <QGuiApplication>
#include <QTextLayout>
#include <QVector>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quarlo::test {
namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// The characters of the text in the order a paragraph shows them, left to right. A right-to-left
// window fixes the paragraph's direction; a notice drawn by the desktop takes it from the text's
// first strong character.
QString on_screen(const QString& text, Qt::LayoutDirection direction) {
    QTextLayout layout(text, QFont(QStringLiteral("DejaVu Sans"), 12));
    QTextOption option;
    option.setTextDirection(direction);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(100000);
    layout.endLayout();
    return shown_order(layout, text);
}

bool reads_in_order(const QString& text, Qt::LayoutDirection direction, const std::vector<QString>& pieces,
                    QString* seen) {
    *seen = on_screen(text, direction);
    return pieces_in_order(*seen, pieces);
}

struct ReadCase {
    const char* text;
    std::vector<const char*> pieces;  // in reading order
    bool broken_without_marks;        // the plain line misreads: shows the marks are needed
};

TEST(TextBidi, LinesReadRightToLeftWithTheirIslandsWhole) {
    const ReadCase cases[] = {
        // key names
        {"לחץ Shift+↑ כדי לשלוח", {"לחץ", "Shift+↑", "כדי לשלוח"}, true},
        {"Shift+↑", {"Shift+↑"}, true},
        {"הפוך כיוון (Shift+← = דק B)", {"הפוך כיוון", "Shift+←", "= דק", "B"}, true},
        {"DJ Sorvane מוכן — Ctrl+Space או Tab לחיפוש.", {"DJ Sorvane", "מוכן", "Ctrl+Space", "או", "Tab", "לחיפוש"}, true},
        // paths and file names, Hebrew folders and spaces inside them
        {"/home/dj/Music", {"/home/dj/Music"}, true},
        {"התיקייה /home/dj/Music נמחקה", {"התיקייה", "/home/dj/Music", "נמחקה"}, true},
        {"C:\\Music\\שירים\\Song Name.mp3", {"C:\\Music\\שירים\\Song Name.mp3"}, true},
        {"נשמר ב־/home/dj/מוזיקה ישנה/שיר חדש.mp3 היום", {"נשמר ב־", "/home/dj/מוזיקה ישנה/שיר חדש.mp3", "היום"}, true},
        // sizes and numbers with units
        {"גודל: 19.0 GB", {"גודל:", "19.0 GB"}, true},
        {"📂 פתח את תיקיית הבדיקה (3 קבצים · 2.35 GB)", {"📂", "פתח את תיקיית הבדיקה", "3", "קבצים", "·", "2.35 GB"}, true},
        {"48 KB", {"48 KB"}, true},
        // numbered steps
        {"3. Google Cloud: צור פרויקט", {"3", "Google Cloud", "צור פרויקט"}, true},
        {"2. היכנס ל-Spotify Developer", {"2", "היכנס ל-", "Spotify Developer"}, false},
        // emoji at the start or the end, Hebrew around Latin
        {"⚙ הגדרות…", {"⚙", "הגדרות", "…"}, false},
        {"🔄 התאם ל־Traktor", {"🔄", "התאם ל־", "Traktor"}, false},
        {"🗑 מחק מהמחשב (Delete)", {"🗑", "מחק מהמחשב", "Delete"}, false},
        {"Traktor 🔄", {"Traktor", "🔄"}, true},
        {"פתח חיפוש (Ctrl+Space או Tab)", {"פתח חיפוש", "Ctrl+Space", "או", "Tab"}, false},
        // arrows between Latin steps are the Hebrew line's "then": each step its own island
        {"3. Credentials ← Create credentials ← API key. מומלץ", {"3", "Credentials", "←", "Create credentials", "←", "API key", "מומלץ"}, true},
        // a slash between blanks is "or", not a path: the Hebrew after it stays outside the island
        {"עותק ש-Rekordbox / Serato / VirtualDJ מכירים יופיע שם כחסר. בתפריט ← 🧹",
         {"עותק ש-", "Rekordbox / Serato / VirtualDJ", "מכירים יופיע שם כחסר", "בתפריט", "←", "🧹"}, false},
        {"גרסת התוכנה, Windows / Mac, איזו תוכנת תקלוט, באילו כפתורים השתמשת (★ / 🌍 / 🎯 וכו'), מתי",
         {"גרסת התוכנה", "Windows / Mac", "איזו תוכנת תקלוט", "באילו כפתורים השתמשת", "(", "★ / 🌍 / 🎯", "וכו'", ")", "מתי"}, false},
        // a bracket opened on the Hebrew side closes there, whatever Latin follows it
        {"רק את הפלייליסטים שלך (צריך Premium). DJ Sorvane רק קורא", {"שלך", "(", "צריך", "Premium", ")", "DJ Sorvane", "רק קורא"}, false},
    };
    for (const ReadCase& c : cases) {
        const QString text = u8(c.text);
        std::vector<QString> pieces;
        for (const char* p : c.pieces) pieces.push_back(u8(p));
        QString seen;
        for (const auto direction : {Qt::RightToLeft, Qt::LayoutDirectionAuto})
            EXPECT_TRUE(reads_in_order(bidi::rtl(text), direction, pieces, &seen))
                << c.text << " (" << int(direction) << ")\n shown: " << seen.toStdString();
        if (c.broken_without_marks) {
            EXPECT_FALSE(reads_in_order(text, Qt::RightToLeft, pieces, &seen) &&
                         reads_in_order(text, Qt::LayoutDirectionAuto, pieces, &seen))
                << c.text << " reads right even without marks";
        }
    }
}

TEST(TextBidi, OnlyInvisibleMarksAreAddedAndShapingTwiceChangesNothing) {
    const char* texts[] = {
        "", "שלום", "Shift+↑", "לחץ Shift+↑ כדי לשלוח", "C:\\Music\\שירים\\a.mp3", "3. Google Cloud: צור פרויקט",
        "שורה ראשונה Traktor\nשורה שנייה /tmp/x\n\n3. Go", "כן/לא", "🎯 מתאימים ל(דק A): Song  ·  \u2066128 BPM\u2069 Am",
        "&Open", "(Remix)", "Song (Remix) – ערוך", "1 קבצים", "~/Music/", "\u200F\u2066Esc\u2069 סגירה",
    };
    for (const char* t : texts) {
        const QString text = u8(t);
        const QString shaped = bidi::rtl(text);
        EXPECT_EQ(bidi::strip(shaped), bidi::strip(text)) << t;
        EXPECT_EQ(bidi::rtl(shaped), shaped) << t;
        EXPECT_TRUE(bidi::is_shaped(shaped)) << t;
    }
}

TEST(TextBidi, MarksGoWhereTheIslandsBeginAndEnd) {
    const QString L = QString(QChar(bidi::LRI)), P = QString(QChar(bidi::PDI)), R = QString(QChar(bidi::RLM));
    const struct {
        const char* in;
        QString out;
    } cases[] = {
        {"שלום", u8("שלום")},                                  // nothing to move: no marks at all
        {"⚙ הגדרות…", R + u8("⚙ הגדרות…")},                    // a symbol first: the line is marked
        {"3 קבצים", R + u8("3 קבצים")},                        // a bare number needs no island
        {"כן/לא", u8("כן/לא")},                                // a slash between Hebrew words is no path
        {"Shift+↑", R + L + u8("Shift+↑") + P},                // a Latin start gets the mark
        {"דק A", u8("דק ") + L + u8("A") + P},                 // a Hebrew start needs none
        {"Song (Remix).", R + L + u8("Song (Remix)") + P + u8(".")},
        {"3. Go now", R + u8("3. ") + L + u8("Go now") + P},   // the list number stays outside
        {"&Open", R + L + u8("&Open") + P},                    // the mnemonic stays with its letter
        {"Tab ★ / 🌍", R + L + u8("Tab") + P + u8(" ★ / 🌍")},
        // a bracket whose partner is in another island stays outside both, so the pair faces inward
        {"ל-Tag List (Preferences ← Edit ← Browse). צריך",
         u8("ל-") + L + u8("Tag List") + P + u8(" (") + L + u8("Preferences") + P + u8(" ← ") + L + u8("Edit") + P +
             u8(" ← ") + L + u8("Browse") + P + u8("). צריך")},
    };
    for (const auto& c : cases) EXPECT_EQ(bidi::rtl(u8(c.in)), c.out) << c.in;
    EXPECT_EQ(bidi::ltr(u8("/home/dj")), L + u8("/home/dj") + P);
    // Hebrew folders side by side keep their order inside the island.
    QString seen;
    const QString path = u8("/מוזיקה/שירים ישנים/a.mp3");
    EXPECT_TRUE(reads_in_order(u8("נשמר ב־") + bidi::ltr(path), Qt::RightToLeft, {u8("נשמר ב־"), path}, &seen))
        << seen.toStdString();
    EXPECT_EQ(bidi::ltr(QString()), QString());
}

TEST(TextBidi, RichTextKeepsItsTagsAndReferences) {
    const QString L = QString(QChar(bidi::LRI)), P = QString(QChar(bidi::PDI)), R = QString(QChar(bidi::RLM));
    EXPECT_EQ(bidi::rtl_html(u8("<b>לחץ</b> Shift+↑ &amp; Enter")),
              u8("<b>לחץ</b> ") + L + u8("Shift+↑ &amp; Enter") + P);
    EXPECT_EQ(bidi::rtl_html(u8("<p style='color:#fff'>Traktor מוכן</p>")),
              u8("<p style='color:#fff'>") + R + L + u8("Traktor") + P + u8(" מוכן</p>"));
    EXPECT_EQ(bidi::rtl_html(u8("<p>Traktor</p>")), u8("<p>") + R + L + u8("Traktor") + P + u8("</p>"));
    // A slash of a closing tag is no path separator for the Hebrew words before it.
    EXPECT_EQ(bidi::rtl_html(u8("נשמר ב-/home/dj/Music ושם נשאר</span>")),
              u8("נשמר ב-") + L + u8("/home/dj/Music") + P + u8(" ושם נשאר</span>"));
    EXPECT_EQ(bidi::rtl_html(u8("עותק ש-Rekordbox / Serato / VirtualDJ מכירים.</span>")),
              u8("עותק ש-") + L + u8("Rekordbox / Serato / VirtualDJ") + P + u8(" מכירים.</span>"));
    const QString shaped = bidi::rtl_html(u8("<a href='https://x.example/a'>Spotify</a> שלב 1"));
    EXPECT_TRUE(shaped.contains(u8("href='https://x.example/a'")));
    EXPECT_EQ(bidi::rtl_html(shaped), shaped);
}

}  // namespace
}  // namespace quarlo::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
