// The play history: which files and sets are read, when they are read again, and the tables.
#include "search/history.h"

#include "library/collection_choice.h"
#include "library/scan_roots.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

// One played entry of a history file; a null text leaves the attribute (or element) out.
struct Entry {
    // Tests fill these fields by position, as in {"pp0", "100", "0"}, so their order matters. The
    // name goes into the XML unescaped and must hold no character that XML reserves.
    const char* song;                  // file name under C:\Music, without ".mp3"
    // The defaults for duration and played pass the reader's filters, so an entry given only a
    // name counts as one play.
    const char* duration = "120.5";
    const char* played = "1";
    bool has_key = true;
    bool has_data = true;
};

// A Traktor library on drive C: with its History folder.
class HistoryFiles : public ::testing::Test {
protected:
    // A fatal failure here, also one inside write_file, keeps the test body from running, so no
    // test works on a half-made library.
    void SetUp() override {
        auto& drives = fake_os().fake_drives;
        drives.reset();
        root_ = drives.add_drive("C:");
        const QString docs = root_ + "Documents";
        drives.set_documents(docs);
        const QString traktor = docs + "/Native Instruments/Traktor 3.11.0";
        folder_ = traktor + "/History";
        ASSERT_TRUE(QDir().mkpath(folder_));
        write_file(traktor + "/collection.nml", "<NML VERSION=\"19\"><COLLECTION ENTRIES=\"0\"></COLLECTION></NML>");
        // This value lives outside the fixture, so it is blanked for each test; otherwise one set
        // earlier in the same process could still be in force.
        library::set_last_collection(QString());
    }
    // The fake drives are shared by whatever runs in this process, so this test's drive must not
    // outlive it.
    void TearDown() override { fake_os().fake_drives.reset(); }

    // ASSERT_TRUE needs a void function and leaves only this helper: a caller in a test body runs
    // on after a failed open. Existing content is replaced, which lets tests rewrite a file.
    static void write_file(const QString& path, const QByteArray& content) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // Writes a history file, its modification time `age` seconds in the past.
    QString write(const QString& name, const std::vector<Entry>& entries, int age = 100) {
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\">"
                         "<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
                         "<NODE TYPE=\"PLAYLIST\" NAME=\"HISTORY\"><PLAYLIST TYPE=\"LIST\">";
        for (const Entry& e : entries) {
            xml += "<ENTRY>";
            // The key is the volume, then each part of the path after "/:". "C:/:Music/:A.mp3"
            // must lead to the same path key as root_ + "Music/A.mp3", which key() builds.
            if (e.has_key) xml += QByteArray("<PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:/:Music/:") + e.song + ".mp3\"></PRIMARYKEY>";
            if (e.has_data) {
                xml += "<EXTENDEDDATA DECK=\"0\" EXTENDEDTYPE=\"HistoryData\"";
                // Null and "" differ here: null writes no attribute, while "" writes DURATION="".
                // EntryFilters uses both.
                if (e.duration) xml += QByteArray(" DURATION=\"") + e.duration + "\"";
                if (e.played) xml += QByteArray(" PLAYEDPUBLIC=\"") + e.played + "\"";
                xml += "></EXTENDEDDATA>";
            }
            xml += "</ENTRY>";
        }
        xml += "</PLAYLIST></NODE></SUBNODES></NODE></PLAYLISTS></NML>";
        const QString path = folder_ + "/" + name;
        write_file(path, xml);
        // The time is set last, once write_file has closed the file, because writing the content
        // would set it to now again.
        age_file(path, age);
        return path;
    }
    static void age_file(const QString& path, int age) {
        QFile f(path);
        // ReadWrite keeps the content; WriteOnly alone would truncate the file that was just
        // written.
        EXPECT_TRUE(f.open(QIODevice::ReadWrite));
        EXPECT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime));
    }
    // Sets of songs named like the files above.
    static std::vector<Entry> played(std::initializer_list<const char*> songs) {
        std::vector<Entry> out;
        for (const char* s : songs) out.push_back({s});
        return out;
    }

    // The path key a history entry of this song gives.
    QString key(const char* song) const { return library::path_key(root_ + "Music/" + song + ".mp3"); }
    // Order and repeats are kept, so comparing with a set also checks the sequence of plays.
    History::Set keys(std::initializer_list<const char*> songs) const {
        History::Set out;
        for (const char* s : songs) out.push_back(key(s));
        return out;
    }
    QString path(const char* song) const { return root_ + "Music/" + song + ".mp3"; }

    QString root_;
    QString folder_;
};

TEST_F(HistoryFiles, NothingFoundReadsAndLogsNothing) {
    LogCapture log;
    History h;
    h.reload_if_changed();
    EXPECT_FALSE(h.stamp);
    QDir(folder_).removeRecursively();
    h.reload_if_changed();
    EXPECT_FALSE(h.stamp);
    EXPECT_EQ(log.count("history"), 0);
}

// Both tables are checked by hand-worked sums. "after" counts direct successors in one direction;
// "near" adds 1/distance for each pair of plays in a set, the same both ways, up to a distance of
// 4.
TEST_F(HistoryFiles, WorkedExampleAndWindow) {
    write("history_2020y01m01d_1.nml", played({"A", "B", "C", "A"}));
    write("history_2020y01m02d_1.nml", played({"S0", "S1", "S2", "S3", "S4", "S5"}));
    write("history_2020y01m03d_1.nml", played({"Alone"}));
    History h;
    h.reload_if_changed();
    ASSERT_EQ(h.sets.size(), 3u);
    EXPECT_EQ(h.sets[0], keys({"A", "B", "C", "A"}));
    EXPECT_EQ(h.plays_of(key("A")), 2);
    EXPECT_EQ(h.plays_of(key("B")), 1);
    EXPECT_EQ(h.plays_of(key("Alone")), 1);
    const struct {
        const char* a;
        const char* b;
        int after;
        double near;
    } pairs[] = {
        {"A", "B", 1, 1.5}, {"B", "A", 0, 1.5}, {"A", "C", 0, 1.5}, {"C", "A", 1, 1.5}, {"B", "C", 1, 1.0},
        {"S0", "S4", 0, 0.25}, {"S0", "S5", 0, 0.0}, {"S4", "S0", 0, 0.25}, {"S2", "S3", 1, 1.0},
    };
    for (const auto& p : pairs) {
        // find gives null for a pair that has no entry, which the checks below count as 0.
        const int* after = h.after_of(key(p.a)).find(key(p.b));
        const double* near = h.near_of(key(p.a)).find(key(p.b));
        EXPECT_EQ(after ? *after : 0, p.after) << p.a << "->" << p.b;
        EXPECT_DOUBLE_EQ(near ? *near : 0.0, p.near) << p.a << "~" << p.b;
    }
    // A set of one song has no neighbours, yet its play was counted above.
    EXPECT_TRUE(h.after_of(key("Alone")).empty());
    EXPECT_TRUE(h.near_of(key("Alone")).empty());
    // Lookups never add entries.
    const std::size_t size = h.near.size();
    EXPECT_TRUE(h.near_of("nothing").empty());
    EXPECT_TRUE(h.after_of("nothing").empty());
    EXPECT_EQ(h.near.size(), size);
}

TEST_F(HistoryFiles, EntryFilters) {
    // Kept are d30, as 30 seconds is the inclusive minimum, and blank, whose spaces are ignored.
    // Missing or non-numeric durations, a PLAYEDPUBLIC other than 1 and entries lacking either
    // element drop out. The two adjacent "same" entries become one play; the one after "other" is
    // a second.
    write("history_2020y01m01d_1.nml",
          {{"d29", "29.9"}, {"d30", "30"}, {"abc", "abc"}, {"nodur", nullptr}, {"blank", " 45 "}, {"empty", ""},
           {"pp0", "100", "0"}, {"ppnone", "100", nullptr}, {"nokey", "100", "1", false}, {"nodata", "100", "1", true, false},
           {"same"}, {"same"}, {"other"}, {"same"}});
    // A song on a volume this computer does not have.
    QByteArray xml = "<NML><ENTRY><PRIMARYKEY KEY=\"Nowhere/:Music/:x.mp3\"/><EXTENDEDDATA PLAYEDPUBLIC=\"1\" DURATION=\"200\"/></ENTRY></NML>";
    write_file(folder_ + "/history_2020y01m02d_1.nml", xml);
    History h;
    h.reload_if_changed();
    // The second file's only entry cannot be placed on a drive, so that file gives no set at all,
    // not an empty one.
    ASSERT_EQ(h.sets.size(), 1u);
    EXPECT_EQ(h.sets[0], keys({"d30", "blank", "same", "other", "same"}));
    EXPECT_EQ(h.plays_of(key("same")), 2);
}

TEST_F(HistoryFiles, ReadAgainOnlyWhenTheStampChanges) {
    LogCapture log;
    const QString file = write("history_2020y01m01d_1.nml", played({"A", "B"}), 500);
    std::vector<library::HistorySet> extra{{"Serato 2020-02-02", {path("X"), path("Y")}}};
    bool traktor = true;
    // Both lambdas capture by reference, so changing extra or traktor below changes what the next
    // reload sees.
    History h([&] { return extra; }, [&] { return traktor; });
    h.reload_if_changed();
    EXPECT_EQ(log.count("history: 2 sets, 4 plays, 4 tracks", "INFO"), 1);
    // The count stays at 1 because an unchanged stamp ends the reload before anything is read or
    // logged.
    h.reload_if_changed();
    EXPECT_EQ(log.count("history:"), 1);

    // The same number of paths and sets, other songs or another name: the stamp stays.
    extra = {{"Renamed", {path("P"), path("Q")}}};
    h.reload_if_changed();
    // Still the old songs: the reload did not take over P and Q. They show up further down, once
    // the file's new time forces a full read.
    EXPECT_EQ(h.sets[1], keys({"X", "Y"}));

    // A file whose content changes has a newer time: read again.
    write("history_2020y01m01d_1.nml", played({"C", "D", "E"}), 10);
    h.reload_if_changed();
    ASSERT_EQ(h.sets.size(), 2u);
    EXPECT_EQ(h.sets[0], keys({"C", "D", "E"}));
    EXPECT_EQ(h.sets[1], keys({"P", "Q"}));

    // Traktor switched off and no other program's sets: back to empty.
    traktor = false;
    extra.clear();
    h.reload_if_changed();
    // With no source left the stamp is cleared too, and every table must be emptied rather than
    // keep the last read.
    EXPECT_FALSE(h.stamp);
    EXPECT_TRUE(h.sets.empty() && h.after.empty() && h.near.empty() && h.plays.empty() && h.today.empty());
    (void)file;
}

TEST_F(HistoryFiles, TodaysSets) {
    const QDate d = QDate::currentDate();
    // Traktor's file names carry the date as in history_2020y01m01d; the sets of other programs
    // below carry it as yyyy/MM/dd or yyyyMMdd. Each form must be recognised as today.
    const QString prefix = QString::asprintf("history_%04dy%02dm%02dd", d.year(), d.month(), d.day());
    write(prefix + "_20h00m.nml", played({"Tonight"}));
    write("history_2001y01m01d_1.nml", played({"Old"}));
    std::vector<library::HistorySet> extra{{"Set " + d.toString("yyyy/MM/dd"), {path("Slash")}},
                                           {"VirtualDJ " + d.toString("yyyyMMdd"), {path("Compact")}},
                                           {"Serato 2001-01-01", {path("Older")}}};
    // Without a second argument the Traktor files are read as well, which is why Tonight is
    // expected.
    History h([&] { return extra; });
    h.reload_if_changed();
    EXPECT_EQ(h.today, QSet<QString>({key("Tonight"), key("Slash"), key("Compact")}));
}

TEST_F(HistoryFiles, BrokenFilesAreSkipped) {
    write("history_2020y01m01d_1.nml", played({"A", "B"}));
    write_file(folder_ + "/history_2020y01m02d_1.nml", "");                       // empty: not well-formed
    write_file(folder_ + "/history_2020y01m03d_1.nml", "<NML><ENTRY></NML>");     // not well-formed
    LogCapture log;
    History h;
    h.reload_if_changed();
    EXPECT_EQ(h.sets.size(), 1u);
    EXPECT_EQ(log.count("history: 1 sets, 2 plays, 2 tracks", "INFO"), 1);
    // Malformed content is skipped without an error, unlike a file that cannot be opened, which
    // the next test covers.
    EXPECT_EQ(log.count("history", "ERROR"), 0);
}

TEST_F(HistoryFiles, UnreadableFileIsSkippedLoggedOnceAndTriedAgain) {
    write("history_2020y01m01d_1.nml", played({"A", "B"}));
    // A name that lists but cannot be opened.
    ASSERT_TRUE(QFile::link(folder_ + "/gone.nml", folder_ + "/history_2020y01m02d_1.nml"));
    LogCapture log;
    History h;
    h.reload_if_changed();
    EXPECT_EQ(h.sets.size(), 1u);  // the others still count
    EXPECT_EQ(log.count("history: cannot read", "ERROR"), 1);
    h.reload_if_changed();  // nothing changed, yet read again
    // A read that missed a file does not count as complete, so the unchanged folder is read and
    // summed up a second time, while the error for that file is not repeated.
    EXPECT_EQ(log.count("history: 1 sets", "INFO"), 2);
    EXPECT_EQ(log.count("history: cannot read", "ERROR"), 1);

    write_file(folder_ + "/gone.nml", "");  // now readable, though not well-formed
    write("history_2020y01m03d_1.nml", played({"C", "D"}));
    h.reload_if_changed();
    EXPECT_EQ(h.sets.size(), 2u);
    h.reload_if_changed();
    // Had the malformed file still counted as unread, the second reload would have logged this
    // line again.
    EXPECT_EQ(log.count("history: 2 sets", "INFO"), 1);  // complete now: read once
}

TEST_F(HistoryFiles, FailingOtherSetsAreLoggedAndLeftOut) {
    write("history_2020y01m01d_1.nml", played({"A", "B"}));
    LogCapture log;
    // The return type is spelled out because a body that only throws would be deduced as void.
    History h([]() -> std::vector<library::HistorySet> { throw std::runtime_error("serato gone"); });
    h.reload_if_changed();
    // The exception stays inside the reload and costs only the extra sets; the set from the
    // Traktor file remains.
    EXPECT_EQ(h.sets.size(), 1u);
    EXPECT_EQ(log.count("history: extra sets", "ERROR"), 1);
}

}  // namespace
}  // namespace quarlo::test
