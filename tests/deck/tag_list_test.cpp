// Rekordbox's Tag List filled by its own keys, against a small simulated Rekordbox that reads
// the fake OS layer's recorded input: the search key selects the search box, a paste filters
// the list, Backspace empties it, a click on the single hit selects it.
#include "deck_fixture.h"

#include "deck/messages.h"

#include <QLabel>
#include <QPushButton>

namespace quarlo::test {
namespace {

using ui::PREP;

const WindowId RB_WIN(0x4B);
const QPoint ROW0(500, 300);

class SimRekordbox {
public:
    QStringList songs;        // the titles in Rekordbox's own collection
    int missed_find = 0;      // the search key is missed so many times
    bool never_selects = false;
    bool keeps_text = false;  // Backspace does not empty the box
    bool no_time = false;
    bool no_list = false;
    std::function<void()> after_paste;

    std::optional<LookResult> look(FakeSysUtil& os) {
        bool pasted = false;
        {
            std::lock_guard guard(os.mutex);
            for (; seen_ < os.input.size(); ++seen_) {
                const QString& i = os.input[seen_];
                const QString before = seen_ > 0 ? os.input[seen_ - 1] : QString();
                if (i == QLatin1String("down f") && before == QLatin1String("down ctrl")) {
                    if (missed_find > 0) --missed_find;
                    else box_ = true;
                } else if (i == QLatin1String("down backspace") && box_ && !keeps_text) {
                    filter_.clear();
                    selected_ = false;
                } else if (i.startsWith(QLatin1String("move "))) {
                    last_move_ = i;
                } else if (i == QLatin1String("left down") && last_move_ == QStringLiteral("move %1,%2").arg(ROW0.x()).arg(ROW0.y())) {
                    selected_ = count() == 1 && !never_selects;
                    box_ = false;
                }
            }
            if (os.typed.size() > typed_) {
                if (box_) filter_ = os.typed.mid(typed_);
                typed_ = os.typed.size();
                selected_ = false;
                pasted = true;
            }
        }
        if (pasted && after_paste) after_paste();
        if (no_list) return look_of({});
        LookResult r = look_of({});
        BrowserState b;
        b.no_time = no_time;
        if (!no_time) b.row = ROW0;
        b.count = count();
        b.selected = selected_;
        r.browser = b;
        return r;
    }
    QString filter() const { return filter_; }

private:
    int count() const {
        if (filter_.isEmpty()) return int(songs.size());
        // Like Rekordbox's search box: every word somewhere in the song's fields.
        const QStringList words = filter_.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return int(std::count_if(songs.begin(), songs.end(), [&](const QString& s) {
            return std::all_of(words.begin(), words.end(), [&](const QString& word) { return s.contains(word, Qt::CaseInsensitive); });
        }));
    }
    qsizetype seen_ = 0, typed_ = 0;
    QString filter_, last_move_;
    bool box_ = false, selected_ = false;
};

class TagList : public ::testing::Test {
protected:
    void SetUp() override {
        FakeSysUtil& os = fake_os();
        os.windows.insert(os.windows.begin(), FakeSysUtil::Window{RB_WIN, QStringLiteral("rekordbox"), QStringLiteral("JUCE_18a"),
                                                                  QStringLiteral("rekordbox.exe"), DJ_RECT});
        os.foreground = RB_WIN;
        djsoft::set_current(djsoft::REKORDBOX);
        w.world.settings->set("rb_tag_ready", true);
        rb.songs = {"Golden Hour - Beta Waves", "Night Drive - Gamma", "Sunrise - Echo Lane", "Moonlight - Foxtrot",
                    "Deep Water - Hotel Six"};
        w.loader.look.analysis = [this](const ScreenShot&, bool) { return rb.look(fake_os()); };
    }
    void request(const std::vector<TrackPtr>& songs) {
        w.show_songs(songs);
        w.popup.table->selectAll();
        w.loader.load(PREP);
        w.settle();
    }
    QStringList keys_pressed() {
        QStringList out;
        for (const QString& i : w.input())
            if (i.startsWith(QLatin1String("down "))) out << i.mid(5);
        return out;
    }

    DeckWorld w;
    SimRekordbox rb;
    LogCapture log;
};

TEST_F(TagList, EverySongFoundOnceIsSelectedAndSent) {
    const TrackPtr a = make_song("/m/Golden Hour.mp3", "Golden Hour", "Beta Waves");
    const TrackPtr b = make_song("/m/Night Drive.mp3", "Night Drive");
    fake_os().cursor = QPoint(1700, 20);
    request({a, b});
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_sent(2)});
    EXPECT_TRUE(w.popup.prep_added_today().contains(library::path_key(a->path)));
    EXPECT_TRUE(w.popup.prep_added_today().contains(library::path_key(b->path)));
    EXPECT_EQ(fake_os().typed, QStringLiteral("Golden Hour Beta WavesNight Drive"));
    EXPECT_EQ(keys_pressed().count("l"), 2);                    // the add key, once per song
    EXPECT_EQ(rb.filter(), QString());                          // the search box emptied at the end
    EXPECT_TRUE(w.input().endsWith(QStringLiteral("move 1700,20")));  // the mouse back where it was
    EXPECT_EQ(w.counts(), QStringList{"load_prep"});
    EXPECT_FALSE(w.loader.busy);
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list: search 'Golden Hour Beta Waves' -> 1 songs")), 1);
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list: key sent for /m/Night Drive.mp3")), 1);
    // The waits, in order: the fresh look's 50 before the script, then the modifiers, the front,
    // per song the search's 300 + 800, the selection's 450 and the add key's 700; at the end the
    // clearing's 350 + 600.
    const QList<int> p = w.pauses();
    EXPECT_EQ(p.mid(0, 7), (QList<int>{50, 250, 100, 300, 800, 450, 700}));
    EXPECT_EQ(p.mid(p.size() - 2), (QList<int>{350, 600}));
}

TEST_F(TagList, TheNotesOfASongThatCannotBeSent) {
    struct Case {
        const char* name;
        std::function<void(SimRekordbox&)> setup;
        std::vector<TrackPtr> songs;
        QString message;
        bool cleared;  // the search box emptied at the end
    };
    const TrackPtr gold = make_song("/m/Golden Hour.mp3", "Golden Hour", "Beta Waves");
    const TrackPtr sun = make_song("/m/Sunrise.mp3", "Sunrise", "Echo Lane");
    const TrackPtr missing = make_song("/m/Not There.mp3", "Not There", "Nobody");
    const std::vector<Case> cases = {
        {"second song missing", [](SimRekordbox&) {}, {gold, missing}, deck::msg::tag_sent(1) + " " + deck::msg::tag_not_found(missing->display), true},
        {"several", [](SimRekordbox& r) { r.songs << "Sunrise - Echo Lane (Dub)" << "Sunrise Remix - Echo Lane"; }, {sun},
         deck::msg::tag_several(3, sun->display, "Alt+L"), false},
        {"no reaction", [](SimRekordbox& r) { r.missed_find = 2; }, {gold}, deck::msg::tag_no_reaction(), true},
        {"not selected", [](SimRekordbox& r) { r.never_selects = true; }, {gold}, deck::msg::tag_not_selected(gold->display), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rb = SimRekordbox();
        rb.songs = {"Golden Hour - Beta Waves", "Sunrise - Echo Lane", "Moonlight - Foxtrot"};
        c.setup(rb);
        {
            std::lock_guard guard(fake_os().mutex);
            fake_os().input.clear();
            fake_os().typed.clear();
        }
        w.messages.clear();
        w.popup.prep_added.clear();
        request(c.songs);
        EXPECT_EQ(w.messages, QStringList{c.message});
        EXPECT_EQ(w.input().contains(QStringLiteral("down backspace")), c.cleared);
        EXPECT_EQ(rb.filter().isEmpty(), c.cleared);
    }
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list: search did not react, again")), 2);
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list: row not selected (count 1, selected False)")), 2);
}

TEST_F(TagList, OnlyTheFirstTenSongsAreSent) {
    std::vector<TrackPtr> songs;
    rb.songs.clear();
    for (int i = 0; i < 12; ++i) {
        const QString title = QStringLiteral("Song%1x").arg(i, 2, 10, QLatin1Char('0'));
        songs.push_back(make_song("/m/" + title + ".mp3", title));
        rb.songs << title;
    }
    request(songs);
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_sent(10)});
    EXPECT_EQ(w.popup.prep_added_today().size(), 10);
    EXPECT_FALSE(fake_os().typed.contains(QStringLiteral("Song10x")));
}

TEST_F(TagList, TheScriptStopsWhenRekordboxLeavesTheFront) {
    rb.after_paste = [] {
        std::lock_guard guard(fake_os().mutex);
        fake_os().foreground = POPUP_WIN;
    };
    request({make_song("/m/Golden Hour.mp3", "Golden Hour", "Beta Waves")});
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_not_in_front()});
    // Nothing was typed into the other window after the paste: no add key, no Backspace, no click.
    EXPECT_FALSE(keys_pressed().contains("l"));
    EXPECT_FALSE(w.input().contains(QStringLiteral("down backspace")));
    EXPECT_FALSE(w.input().contains(QStringLiteral("left down")));
    EXPECT_FALSE(w.loader.busy);
    EXPECT_FALSE(w.screen.valid);
}

TEST_F(TagList, AnAddKeyTheLayerCannotPressEndsWithTheFailureNote) {
    w.world.settings->set("rb_tag_key", "hyper+q");
    fake_os().cursor = QPoint(1700, 20);
    request({make_song("/m/Golden Hour.mp3", "Golden Hour", "Beta Waves")});
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_failed()});
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list"), QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(w.input().endsWith(QStringLiteral("move 1700,20")));
    EXPECT_FALSE(w.loader.busy);
}

TEST_F(TagList, ABoxThatWillNotEmptyIsTriedThreeTimes) {
    rb.keeps_text = true;
    fake_os().held_modifiers = {QStringLiteral("shift")};  // still held: the script goes on after 1.5 s
    request({make_song("/m/Golden Hour.mp3", "Golden Hour", "Beta Waves")});
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_sent(1)});
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list: search not cleared, again")), 3);
    EXPECT_EQ(w.input().count(QStringLiteral("down backspace")), 3);
    EXPECT_EQ(std::count(fake_os().brought_forward.begin(), fake_os().brought_forward.end(), RB_WIN), 3);  // at the start, then before tries 2 and 3
}

TEST_F(TagList, BeforeTheScriptTheKeyTheTimeColumnAndTheList) {
    const TrackPtr song = make_song("/m/Golden Hour.mp3", "Golden Hour", "Beta Waves");
    // The key not confirmed: the question, nothing sent; confirming runs the request again.
    w.world.settings->set("rb_tag_ready", false);
    w.popup.show();
    request({song});
    EXPECT_TRUE(w.popup.tag_row->isVisible());
    EXPECT_TRUE(w.popup.tag_yes->isVisible());
    EXPECT_EQ(w.popup.tag_text->text(), deck::msg::tag_question("Alt+L"));
    EXPECT_TRUE(w.input().isEmpty());
    EXPECT_EQ(w.counts(), QStringList{"load_prep"});
    w.loader.answer_tag(true);
    w.settle();
    EXPECT_TRUE(w.world.settings->flag("rb_tag_ready"));
    EXPECT_EQ(log.count(QStringLiteral("rekordbox tag list: the user confirmed the key alt+l")), 1);
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_sent(1)});

    // No Time column: the row with its note and "הבנתי".
    w.messages.clear();
    w.popup.show();
    rb.no_time = true;
    request({song});
    EXPECT_TRUE(w.popup.tag_row->isVisible());
    EXPECT_FALSE(w.popup.tag_yes->isVisible());
    EXPECT_EQ(w.popup.tag_no->text(), QStringLiteral("הבנתי"));
    EXPECT_TRUE(w.messages.isEmpty());

    // No list on screen.
    rb.no_time = false;
    rb.no_list = true;
    request({song});
    EXPECT_EQ(w.messages, QStringList{deck::msg::tag_no_list()});
    EXPECT_FALSE(w.loader.busy);
}

}  // namespace
}  // namespace quarlo::test
