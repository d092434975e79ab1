// A rebuild keeps the finalized songs whose sources did not change. Whatever changed in between,
// the snapshot it publishes must equal, field by field, the one a library that keeps nothing
// builds from the same sources.
#include "library/library_fixture.h"

#include "library/services.h"
#include "library/style_tags.h"
#include "text/textutil.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>
#include <random>

namespace quarlo::test {
namespace {

using namespace library;

// Words of the generated names. Common words, whose spelling tells which way a name runs; words
// the vocabulary learns from the names around them; and words that show no direction by their
// spelling, which names hold alone until some later songs teach them: then the vocabulary turns
// those names.
const char* const COMMON[] = {"אהבה", "לילה", "שלום", "ירושלים", "חתונה", "נשמה"};
const char* const LEARNED[] = {"גלים", "כחולה", "פרחים", "מדבר", "רוחות"};
const char* const LATE[] = {"סערה", "זהב", "שקיעה", "דבש", "ורד"};
const char* const LATIN[] = {"Night", "Fire", "Dance", "Gold", "Storm"};

QString reversed(const QString& text) {
    QString out = text;
    std::reverse(out.begin(), out.end());
    return out;
}

// A register that says this program reversed the tags of one file.
class OneReversed final : public ReversedTags {
public:
    explicit OneReversed(QString path) : path_(std::move(path)) {}
    bool was_reversed(const QString& path) const override { return path == path_; }
    std::optional<QString> display_tag(const QString& path, const QString& text) const override {
        if (path != path_ || text.isEmpty()) return std::nullopt;
        return reversed(text);
    }

private:
    QString path_;
};

class SnapshotReuseTest : public LibraryFixture {
protected:
    std::mt19937 rng{11};
    int made = 0;

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    template <std::size_t N>
    QString word(const char* const (&pool)[N]) {
        return QString::fromUtf8(pool[below(int(N))]);
    }

    // A name of two or three words; Hebrew names are now and then stored backwards. Names that
    // teach the late words come only when asked for.
    QString name(bool backwards = false, bool teach_late = false) {
        if (!teach_late && below(4) == 0) return word(LATIN) + QLatin1Char(' ') + word(LATIN);
        if (!teach_late && below(3) == 0) {
            const QString n = word(LATE) + QLatin1Char(' ') + word(LATE);
            return below(2) ? reversed(n) : n;
        }
        QString n = word(COMMON) + QLatin1Char(' ') + (teach_late ? word(LATE) : word(LEARNED));
        if (below(2) == 0) n += QLatin1Char(' ') + word(LEARNED);
        return backwards || below(6) == 0 ? reversed(n) : n;
    }

    QString new_path() {
        const QString folder = QStringList{"Sets/House", "Sets/Mizrahi", "Downloads", "Weddings/2024"}[below(4)];
        return c + folder + QStringLiteral("/song %1 ").arg(++made) + name() + QStringLiteral(".mp3");
    }

    QStringList index_paths() {
        QStringList out;
        auto db = lib->_db();
        auto q = db->prepare("SELECT path FROM files");
        while (q.step()) out << q.text(0);
        return out;
    }

    void add_rows(int count, bool backwards = false, bool teach_late = false) {
        for (int i = 0; i < count; ++i) {
            const QString path = new_path(), title = name(backwards, teach_late), artist = name(backwards, teach_late);
            index_row(path, title, 128 * below(3), 1.0 + below(5), 100.0 + below(40), "Am", artist,
                      below(3) == 0 ? name(backwards) : QString());
        }
    }

    // Traktor's collection read again: most entries as they were, some renamed or replayed,
    // some gone, and songs Traktor alone knows.
    void reload_collection() {
        TrackMap next;
        const QStringList paths = index_paths();
        for (const auto& [key, record] : *lib->nml.get()) {
            if (below(8) == 0) continue;
            library::CollectionTrack t = *record;
            if (below(6) == 0) t.title = name();
            if (below(6) == 0) t.playcount += 1;
            next.insert_or_assign(key, std::make_shared<const library::CollectionTrack>(std::move(t)));
        }
        for (int i = 0; i < 4; ++i) {
            const QString path = below(2) == 0 && !paths.isEmpty() ? paths[below(int(paths.size()))] : new_path();
            if (!paths.contains(path)) put_file(path);
            next.insert_or_assign(path_key(path),
                                  test::record_of(Track{.path = path,
                                                                      .title = name(),
                                                                      .artist = name(),
                                                                      .playcount = below(9),
                                                                      .in_traktor = true,
                                                                      .genre = below(2) ? "Techno" : ""}));
        }
        lib->nml.set(std::move(next));
    }

    void change_playlists() {
        PlaylistMap lists;
        for (const QString& p : index_paths())
            if (below(5) == 0) lists[path_key(p)] << QStringList{"Peak", "Warm Up", "חתונות"}[below(3)];
        lib->playlists.set(std::move(lists));
    }

    // Songs that Traktor alone knows, on a second drive whose files come and go.
    QString d;
    QStringList d_paths;
    void add_d_songs(int count) {
        TrackMap next;
        for (const auto& [key, record] : *lib->nml.get()) next.insert_or_assign(key, record);
        for (int i = 0; i < count; ++i) {
            const QString path = d + QStringLiteral("Gigs/d song %1 ").arg(++made) + name() + QStringLiteral(".mp3");
            if (below(4) != 0) put_file(path);
            d_paths << path;
            next.insert_or_assign(path_key(path), test::record_of(Track{.path = path,
                                                                                      .title = name(),
                                                                                      .artist = name(),
                                                                                      .in_traktor = true}));
        }
        lib->nml.set(std::move(next));
    }

    // Rekordbox's collection: some songs of the index, some of its own on drive C:.
    void reload_rekordbox() {
        TrackMap next;
        const QStringList paths = index_paths();
        for (int i = 0; i < 6 && !paths.isEmpty(); ++i) {
            const QString path = below(2) ? paths[below(int(paths.size()))] : new_path();
            if (below(3) != 0) put_file(path);
            next.insert_or_assign(path_key(path), test::record_of(Track{.path = path,
                                                                                      .title = name(),
                                                                                      .bpm = 120.0 + below(9),
                                                                                      .playcount = below(5),
                                                                                      .in_rekordbox = true}));
        }
        lib->others[Dj::rekordbox].songs.set(std::move(next));
    }

    // A library that keeps nothing, on the same index and the same collections.
    std::shared_ptr<const Snapshot> full_rebuild() {
        Library fresh;
        fresh.db_path = lib->db_path;
        fresh.nml.set(lib->nml.get());
        fresh.playlists.set(lib->playlists.get());
        for (const Dj dj : OTHER_DJS) fresh.others[dj].songs.set(lib->others[dj].songs.get());
        fresh.rebuild();
        return fresh.snapshot();
    }
};

// A full rebuild finalizes some songs while it is still learning the vocabulary. Every song must
// come out as it does when finalized afterwards with the vocabulary learned.
TEST_F(SnapshotReuseTest, EverySongOfAFullRebuildComesOutAsWithTheVocabularyItLearned) {
    add_rows(150);
    add_rows(40, false, true);
    add_rows(20, true);
    textutil::learn_vocab({});  // what the rebuild finds published: nothing learned yet
    const auto snap = full_rebuild();
    ASSERT_EQ(snap->tracks.size(), 210u);
    int shaped = 0;  // songs the vocabulary changes
    for (const TrackPtr& t : snap->tracks) {
        Track again = t->copied();
        again.finalize(reversed_tags(), path_key(again.path));
        ASSERT_EQ(again, *t) << t->path.toStdString() << " shown " << t->display.toStdString() << " / "
                             << again.display.toStdString();
        ASSERT_EQ(again.name_key, t->name_key) << t->path.toStdString();
        ASSERT_EQ(again.junk_tags, t->junk_tags) << t->path.toStdString();
        Track plain = t->copied();
        {
            const auto no_vocab = textutil::without_vocab();
            plain.finalize(reversed_tags(), path_key(plain.path));
        }
        shaped += plain == *t ? 0 : 1;
    }
    EXPECT_GT(shaped, 0);
}

TEST_F(SnapshotReuseTest, AfterRandomChangesTheKeptSongsEqualAFullRebuild) {
    d = fake_drives().add_drive("D:", DriveKind::Removable, "Gigs");
    add_rows(120);
    reload_collection();
    add_d_songs(12);
    change_playlists();
    lib->rebuild();

    std::size_t kept_total = 0, made_total = 0;
    const std::int64_t partial_before = lib->_partial_rebuilds;
    constexpr int KINDS = 13;
    for (int round = 0; round < 60; ++round) {
        const auto before = lib->snapshot();
        const int what = round < KINDS ? round : below(KINDS);
        switch (what) {
        case 0:  // nothing changed
            break;
        case 1:  // songs added to the disk
            add_rows(1 + below(5));
            break;
        case 2: {  // songs gone from the disk
            const QStringList paths = index_paths();
            for (int i = 0; i < 3; ++i) sql("DELETE FROM files WHERE path = ?", paths[below(int(paths.size()))]);
            break;
        }
        case 3: {  // a song's tags written again (the row moves to the end of the index)
            const QStringList paths = index_paths();
            index_row(paths[below(int(paths.size()))], name(), 320, 2.0, 0.0, "", name());
            break;
        }
        case 4:
            reload_collection();
            break;
        case 5:
            change_playlists();
            break;
        case 6:  // songs that teach the late words: the vocabulary turns names of them alone
            add_rows(20, round % 2 == 0, true);
            break;
        case 7: {  // this program reverses one song's tags, then no longer says so
            const QStringList paths = index_paths();
            install_reversed_tags(round % 2 ? std::make_shared<OneReversed>(paths[below(int(paths.size()))]) : nullptr);
            break;
        }
        case 8: {  // files of songs Traktor alone knows come, go and change
            for (int i = 0; i < 3; ++i) {
                const QString path = d_paths[below(int(d_paths.size()))];
                if (!QFile::exists(path)) put_file(path);
                else if (below(2) == 0) QFile::remove(path);
                else set_mtime(path, 1.7e9 + below(1000));
            }
            break;
        }
        case 9: {  // the second drive goes offline, or comes back
            const QString root = d.chopped(1), away = root + QStringLiteral("-away");
            if (QDir(root).exists()) QDir().rename(root, away);
            else QDir().rename(away, root);
            break;
        }
        case 10: {  // songs forgotten by the program (rebuilds on its own) and one added again
            const QStringList paths = index_paths();
            lib->remove_files({paths[below(int(paths.size()))]});
            add_rows(1);
            break;
        }
        case 11:
            reload_rekordbox();
            break;
        case 12:  // more songs Traktor alone knows
            add_d_songs(2);
            break;
        }
        lib->rebuild();
        const auto reused = lib->snapshot();
        const auto full = full_rebuild();
        ASSERT_EQ(reused->tracks.size(), full->tracks.size()) << "round " << round;
        for (std::size_t i = 0; i < full->tracks.size(); ++i) {
            const Track& a = *reused->tracks[i];
            const Track& b = *full->tracks[i];
            ASSERT_EQ(a, b) << "round " << round << ": " << a.path.toStdString() << " shown " << a.display.toStdString()
                            << " / " << b.display.toStdString();
            ASSERT_EQ(a.name_key, b.name_key) << a.path.toStdString();
            ASSERT_EQ(a.junk_tags, b.junk_tags) << a.path.toStdString();
        }
        std::size_t kept = 0;
        for (const TrackPtr& t : reused->tracks)
            kept += std::find(before->tracks.begin(), before->tracks.end(), t) != before->tracks.end();
        if (what == 0) {
            // Unchanged: every song is kept but one shown with names this program wrote.
            std::size_t own = 0;
            for (const TrackPtr& t : reused->tracks) own += reversed_tags().was_reversed(t->path);
            EXPECT_EQ(kept + own, reused->tracks.size()) << "round " << round;
        }
        kept_total += kept;
        made_total += reused->tracks.size() - kept;
    }
    // Both ways were taken: the comparison saw kept songs and songs finalized anew, and
    // rebuilds that merged only what had changed.
    EXPECT_GT(kept_total, made_total);
    EXPECT_GT(made_total, 100u);
    EXPECT_GT(lib->_partial_rebuilds - partial_before, 8);
}

// A song whose file alone changed (its size, as when the first scan gives a song Traktor listed
// its row) is a new record, and holds the very texts it was shown and found by before.
TEST_F(SnapshotReuseTest, ASongMadeAnewForItsFileAloneHoldsTheTextsItHad) {
    add_rows(30);
    lib->rebuild();
    const auto before = lib->snapshot();
    const QString path = index_paths()[3];
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full merge" : "merge of what changed");
        const auto was = lib->snapshot();
        sql("UPDATE files SET size = size + 1 WHERE path = ?", path);
        if (full) change_playlists();  // a full merge, with the song's playlists as they were or not
        lib->rebuild();
        const auto now = lib->snapshot();
        auto find = [&](const std::shared_ptr<const Snapshot>& s) {
            for (const TrackPtr& t : s->tracks)
                if (t->path == path) return t;
            return TrackPtr();
        };
        const TrackPtr a = find(was), b = find(now);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_EQ(b->size, a->size + 1);
        EXPECT_EQ(b->hay.constData(), a->hay.constData());
        EXPECT_EQ(b->display.constData(), a->display.constData());
        ASSERT_TRUE(b->name_key && a->name_key);
        EXPECT_EQ(b->name_key->constData(), a->name_key->constData());
        const auto fresh = full_rebuild();
        const TrackPtr c = find(fresh);
        ASSERT_TRUE(c);
        EXPECT_EQ(*b, *c);
    }
    EXPECT_GE(lib->_partial_rebuilds.load(), 1);
}

}  // namespace
}  // namespace quarlo::test
