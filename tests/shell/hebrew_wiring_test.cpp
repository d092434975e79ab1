// The search window's Hebrew-tag actions bound to the Hebrew-tag module as the program binds
// them, on real song files: the row menu's items follow the files' state, reversing and restoring
// write the tags, and a file that cannot be written is told as such.
#include "hebrew/names.h"
#include "hebrew/registry.h"
#include "hebrew_fixture.h"
#include "shell/download_wiring.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"
#include "ui/popup_fixture.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

namespace quarlo::test {
namespace {

using namespace audio;

class HebrewWiring : public HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        fake_os().running.clear();
        world = std::make_unique<PopupWorld>();
    }
    void TearDown() override {
        world.reset();
        HebrewTest::TearDown();
    }
    // Right-clicks the only row and picks the item that begins with `pick`; the menu's texts.
    QStringList right_click(const QString& pick) {
        QStringList texts;
        world->popup->run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
            QAction* chosen = nullptr;
            for (QAction* a : menu.actions()) {
                texts << a->text();
                if (!pick.isEmpty() && a->text().startsWith(pick)) chosen = a;
            }
            return chosen;
        };
        SearchPopup& p = *world->popup;
        p.run_search();
        EXPECT_EQ(p.results.size(), 1u);
        p.on_context_menu(p.table->visualRect(p.model->index(0, 0)).center());
        return texts;
    }
    std::unique_ptr<PopupWorld> world;
    const QString title = QStringLiteral("שלום עולם"), artist = QStringLiteral("זמרים");
    const QString rtitle = QStringLiteral("םלוע םולש"), rartist = QStringLiteral("םירמז");
};

TEST_F(HebrewWiring, TheRowMenuReversesAndRestoresTheFilesTags) {
    const QString p = song(QStringLiteral("Song One.mp3"));
    write_mp3(p);
    tag_id3(p, {{QStringLiteral("TIT2"), {title}}, {QStringLiteral("TPE1"), {artist}}}, 3);
    world->set_songs({{p, title, artist}});
    SearchPopup& popup = world->make_popup();
    popup.hebrew = shell::hebrew_port();
    popup.edit->setText(QStringLiteral("song one"));

    const QStringList items = right_click(QString::fromUtf8("🔄"));
    EXPECT_TRUE(items.contains(QString::fromUtf8("🔄 הפוך עברית בשביל Traktor"))) << items.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(hebtag::_read(p), (hebtag::TagMap{rtitle, rartist, {}}));
    EXPECT_TRUE(hebtag::was_reversed(p));
    // No Traktor collection here: the patch finds none and updates nothing.
    EXPECT_EQ(popup.status->text(), QString::fromUtf8("הפכתי את השיר ✔  ·  עודכן גם ב-Traktor (0)"));

    EXPECT_FALSE(right_click(QString::fromUtf8("↩")).contains(QString::fromUtf8("🔄 הפוך עברית בשביל Traktor")));
    EXPECT_EQ(hebtag::_read(p), (hebtag::TagMap{title, artist, {}}));
    EXPECT_EQ(popup.status->text(), QString::fromUtf8("החזרתי לעברית רגילה את השיר ✔  ·  Traktor נשאר כמו שהוא"));
}

TEST_F(HebrewWiring, AFileThatCannotBeWrittenIsNotCalledNothingToChange) {
    LogCapture log;  // the refused write is logged; it is expected here
    // An M4A without audio data can never be written.
    const QString p = song(QStringLiteral("Broken Song.m4a"));
    write_m4a(p, {{"\xA9nam", title.toUtf8()}});
    QByteArray b = bytes(p);
    b.truncate(b.lastIndexOf("mdat") - 4);
    write_file(p, b);
    world->set_songs({{p, QStringLiteral("Broken Song"), {}}});
    SearchPopup& popup = world->make_popup();
    popup.hebrew = shell::hebrew_port();
    popup.edit->setText(QStringLiteral("broken song"));
    right_click(QString::fromUtf8("🔄"));
    EXPECT_EQ(popup.status->text(), QString::fromUtf8("⚠ לא הצלחתי לכתוב את התגים של שיר אחד"));
    EXPECT_FALSE(hebtag::was_reversed(p));
}

}  // namespace
}  // namespace quarlo::test
