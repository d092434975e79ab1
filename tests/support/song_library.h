/*
 * Builds songs in memory from fixed word lists. generated_library draws its choices from one
 * SongPools generator, fills a Track with facts and passes it to make_song, which finalizes it,
 * adds the tag search text and returns it as a shared const song. snapshot_of then wraps such a
 * list with a version number. As the draws share one sequence, adding, dropping or reordering one
 * changes the songs that follow for the same seed.
 */
#pragma once
// A generated music library for the search tests and benchmarks: half Hebrew and half Latin
// names, remixes and edits, plays, qualities, tempos, keys and style tags, finalized the way the
// library finalizes its songs. The same seed gives the same library.
#include "library/snapshot.h"
#include "library/track.h"
#include "library/track_map.h"
#include "text/keys.h"
#include "text/textutil.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <random>
#include <vector>

namespace quarlo::test {

// A DJ program's record of a song, with the fields of `t` that a collection holds.
inline library::CollectionPtr record_of(const Track& t) {
    // Designated initializers must stay in the order in which CollectionTrack declares its fields;
    // fields not named here keep their defaults.
    library::CollectionTrack r{.path = t.path, .title = t.title, .artist = t.artist, .album = t.album, .bpm = t.bpm,
                               .key = t.key, .playcount = t.playcount, .bitrate = t.bitrate, .size = t.size,
                               .genre = t.genre};
    return std::make_shared<const library::CollectionTrack>(std::move(r));
}

// An entry may hold a space, so a title can have more words than the number of entries drawn for
// it.
inline const char* const HEBREW_WORDS[] = {
    "אהבה", "שלום", "לילה", "חלום", "ירושלים", "עולם", "שמחה", "נשמה", "מלך", "ים", "אביב", "בית",
    "שיר", "דרך", "לב", "טובה", "כוכב", "סהרה", "ספר", "ירח", "חתונה", "מחרוזת", "גשם", "שמש",
    "זמן", "אור", "רחוק", "קרוב", "ילדה", "יפה", "מאמי", "עוד", "רק", "איתך", "בלעדייך", "תל אביב"};
inline const char* const HEBREW_ARTISTS[] = {"עומר אדם", "נועה קירל", "אייל גולן", "עדן בן זקן", "סטטיק", "אושר כהן",
                                             "משה פרץ", "שרית חדד", "ששון איפרם", "אגם בוחבוט", "עדן חסון", "ישי ריבו"};
inline const char* const LATIN_WORDS[] = {"Love", "Night", "Dream", "Fire", "Dance", "Heart", "Summer", "Light",
                                          "Tonight", "Forever", "Gold", "Rain", "Paradise", "Sky", "Wild", "Home",
                                          "Shadow", "Ocean", "Desert", "Midnight", "Echo", "Rise", "Fall", "Storm",
                                          "Original Mix", "Extended Mix", "feat. Someone", "2024", "Vol. 2"};
inline const char* const LATIN_ARTISTS[] = {"Avicii", "Daft Punk", "Armin van Buuren", "Infected Mushroom",
                                            "Martin Garrix", "Tiesto", "Calvin Harris", "David Guetta",
                                            "Black Coffee", "Keinemusik", "Charlotte de Witte", "Vini Vici"};
// Each entry brings its own leading space, because it is appended straight to a finished title of
// either language.
inline const char* const VERSIONS[] = {" (Remix)", " (Club Edit)", " - Bootleg", " רמיקס", " (Mashup)"};
inline const char* const GENRES[] = {"Techno", "Afro House", "Psytrance", "Tech House", "Deep House", "Hip Hop",
                                     "מזרחית", "Pop", "Rock", "Reggaeton"};
inline const char* const PLAYLISTS[] = {"Techno Set 2024", "Wedding", "חתונות", "Warm Up", "Afro Sunset", "Bar Mitzva"};

// Holds the one generator behind all draws. Its methods advance rng, so the order of the calls is
// part of the result.
struct SongPools {
    std::mt19937 rng;
    template <std::size_t N>
    QString pick(const char* const (&pool)[N]) {
        // The distribution includes both ends, hence N - 1. N is deduced from the array, so a
        // plain pointer can't be passed as the pool.
        return QString::fromUtf8(pool[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)]);
    }
    template <std::size_t N>
    QString words(const char* const (&pool)[N], int low, int high) {
        // Both bounds can occur: 1 and 3 give one, two or three entries. Each is drawn
        // independently, so a word may repeat within a title.
        const int n = std::uniform_int_distribution<int>(low, high)(rng);
        QStringList out;
        for (int i = 0; i < n; ++i) out << pick(pool);
        return out.join(u' ');
    }
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p; }
};

// The tag search text the library gives a song with these tags.
inline QString tag_hay_for(const StyleTags& tags) {
    // Two spaces are what the padding below gives around an empty text, so untagged songs keep the
    // same shape.
    if (tags.empty()) return QStringLiteral("  ");
    QStringList names;
    for (const StyleTag& t : tags) names << t.name;
    // The outer spaces give the first and last words a space on both sides, like the words between
    // them.
    return u' ' + textutil::normalize(names.join(u' ')) + u' ';
}

// A finalized local song with the given names and facts.
inline TrackPtr make_song(const QString& path, const QString& title, const QString& artist, Track facts = {}) {
    Track t = std::move(facts);
    t.path = path;
    t.title = title;
    t.artist = artist;
    // Finalizing comes after the names and facts are set, and tag_hay after finalizing, so the
    // value assigned here is the one the song keeps.
    t.finalize();
    t.tag_hay = tag_hay_for(t.tags);
    return std::make_shared<const Track>(std::move(t));
}

inline std::vector<TrackPtr> generated_library(std::size_t count, unsigned seed = 20240601) {
    SongPools g{std::mt19937(seed)};
    std::vector<TrackPtr> out;
    out.reserve(count);
    const int bitrates[] = {128, 192, 256, 320};
    for (std::size_t i = 0; i < count; ++i) {
        // Even positions are Hebrew, so an odd count has one more Hebrew song: 5 gives 3 and 2.
        const bool hebrew = i % 2 == 0;
        const QString artist = hebrew ? g.pick(HEBREW_ARTISTS) : g.pick(LATIN_ARTISTS);
        QString title = hebrew ? g.words(HEBREW_WORDS, 1, 3) : g.words(LATIN_WORDS, 1, 4);
        if (g.chance(0.12)) title += g.pick(VERSIONS);
        const bool lossless = g.chance(0.1);
        const QString ext = lossless ? QStringLiteral(".flac") : QStringLiteral(".mp3");
        Track t;
        // A tenth of the songs have tempo 0; the others are rounded to one decimal, as 127.46
        // becomes 1274.6, then 1275, then 127.5.
        t.bpm = g.chance(0.1) ? 0.0 : std::round(std::uniform_real_distribution<double>(80.0, 180.0)(g.rng) * 10) / 10;
        if (!g.chance(0.15)) {
            const int k = std::uniform_int_distribution<int>(0, 23)(g.rng);
            // 0 to 11 pick a major key and 12 to 23 a minor one, so 14 is MINOR[2]. About 15% of
            // songs skip this and keep the default key.
            t.key = k < 12 ? keys::MAJOR[k] : keys::MINOR[k - 12];
        }
        t.playcount = g.chance(0.6) ? 0 : std::uniform_int_distribution<int>(1, 60)(g.rng);
        // A lossless song gets 0 and takes no draw from the generator here.
        t.bitrate = lossless ? 0 : bitrates[std::uniform_int_distribution<int>(0, 3)(g.rng)];
        t.in_traktor = g.chance(0.5);
        if (g.chance(0.2)) t.tags.push_back({QStringLiteral("פלייליסט"), g.pick(PLAYLISTS)});
        if (g.chance(0.3)) {
            t.genre = g.pick(GENRES);
            // The genre field and its tag share one draw, so they agree. A song can carry this tag
            // after a playlist tag, either one alone, or none.
            t.tags.push_back({QStringLiteral("ז'אנר"), t.genre});
        }
        // One folder per song keeps the paths apart while equal names give equal hays.
        const QString path = QStringLiteral("C:\\Music\\%1\\%2 - %3%4").arg(i).arg(artist, title, ext);
        out.push_back(make_song(path, title, artist, std::move(t)));
    }
    return out;
}

// The list is taken by value and moved in, so a caller that still needs its own vector can pass a
// copy.
inline std::shared_ptr<const library::Snapshot> snapshot_of(std::vector<TrackPtr> tracks, std::int64_t version = 1) {
    auto s = std::make_shared<library::Snapshot>();
    s->version = version;
    s->tracks = std::move(tracks);
    return s;
}

}  // namespace quarlo::test
