/*
 * Looks up a song by requiring all its comparison words in one entry, first among the library's
 * own files, then among the Telegram posts, and makes an idea row if neither has it. match_world()
 * splits the name and runs that order once; match_song() calls it and may repeat the two lookups
 * with the title's words alone. Each lookup prefers a ready word index over the slower way.
 */
#include "ui/outside_match.h"

#include "online/names.h"
#include "search/hay_index.h"
#include "search/search.h"
#include "search/word_index.h"
#include "util/codepoints.h"
#include "text/textutil.h"

#include <QSet>
#include <algorithm>

namespace quarlo::ui {

namespace {

const QString ARTIST_SEP = QStringLiteral(" - ");

// Words that name a kind of recording rather than a song: a title made of them alone says too
// little to find the song by.
const QSet<QString>& generic_words() {
    // Built once on first use, in normalised form, so that the words can be compared with a
    // title's words.
    static const QSet<QString> words = [] {
        QSet<QString> out;
        for (const char* w : {"intro", "extended", "original", "radio", "remix", "mix", "edit", "version", "live",
                              "cover", "outro", "set", "רמיקס", "מיקס", "רמיקסים", "סט", "קאבר"})
            out << textutil::normalize(QString::fromUtf8(w));
        return out;
    }();
    return words;
}

// The own file that comes first in the shared song order among the library's songs that hold
// every word; null for none. Equal places keep the library's order.
TrackPtr own_file(const QStringList& words, const OutsideLists& lists) {
    if (const WordIndex* index = lists.library_words.get()) {
        const std::vector<TrackPtr>& tracks = index->tracks();
        std::uint32_t best = 0, best_rank = 0;
        bool found = false;
        for (const std::uint32_t i : index->match(words)) {
            if (tracks[i]->source != QLatin1String("local")) continue;
            // Strictly smaller, so the first of equal ranks stays: ranks 7, 3, 3 choose the second
            // match.
            if (!found || index->rank(i) < best_rank) {
                best = i;
                best_rank = index->rank(i);
            }
            found = true;
        }
        return found ? tracks[best] : nullptr;
    }
    const HayIndex* index = lists.library;
    if (!index || index->size() == 0) return nullptr;
    const std::vector<TrackPtr>& tracks = index->tracks();
    bool found = false;
    std::uint32_t best = 0;
    for (const std::uint32_t i : index->match(words)) {
        if (tracks[i]->source != QLatin1String("local")) continue;
        // before() is asked only once there is a match to compare with; until then `best` is just
        // a start value.
        if (!found || index->before(i, best)) best = i;
        found = true;
    }
    return found ? tracks[best] : nullptr;
}

// The first post of the Telegram list whose search text holds every word; null for none.
TrackPtr telegram_post(const QStringList& words, const OutsideLists& lists) {
    const auto& posts = lists.telegram;
    if (!posts || posts->empty()) return nullptr;
    if (const WordIndex* index = lists.telegram_words.get()) {
        const std::vector<std::uint32_t> found = index->match(words);
        return found.empty() ? nullptr : index->tracks()[found.front()];
    }
    // Words may stand in any order and inside longer words. With no words the first post would
    // match at once, so callers test for an empty list first.
    for (const TrackPtr& t : *posts) {
        bool all = true;
        for (const QString& w : words)
            if (!t->hay.contains(w)) {
                all = false;
                break;
            }
        if (all) return t;
    }
    return nullptr;
}

}  // namespace

QStringList artist_words(const QString& artist) {
    QStringList words = world::_words(world::main_artist(artist));
    if (words.size() > 2) words.resize(2);
    return words;
}

QStringList title_words(const QString& title) { return world::_words(world::core_title(title)); }

TrackPtr idea_row(const QString& name, const QString& artist, const QString& title) {
    Track t{.path = name, .title = title.trimmed(), .artist = artist.trimmed(), .source = QStringLiteral("world")};
    // Finalised while the row can still be changed; from the next line on it is shared as const.
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

TrackPtr match_world(const QString& name, const OutsideLists& lists) {
    // Only the first separator splits: "A - B - C" gives artist "A" and title "B - C". Without one
    // the whole name is taken as the artist, so at most two of its words are compared.
    const qsizetype cut = name.indexOf(ARTIST_SEP);
    const QString artist = cut < 0 ? name : name.left(cut);
    const QString title = cut < 0 ? QString() : name.mid(cut + ARTIST_SEP.size());
    const QStringList words = artist_words(artist) + title_words(title);
    // A name that leaves no words would fit any song, so it goes straight to an idea row.
    if (!words.isEmpty()) {
        if (TrackPtr own = own_file(words, lists)) return own;
        if (TrackPtr post = telegram_post(words, lists)) return post;
    }
    return idea_row(name, artist, title);
}

std::pair<TrackPtr, bool> match_song(const QString& artist, const QString& title, const OutsideLists& lists) {
    // A title without an artist is passed on alone, and match_world() may still split it at a
    // separator of its own.
    TrackPtr row = match_world(artist.isEmpty() ? title : artist + ARTIST_SEP + title, lists);
    // Only an idea row is worth a second search, and only if there was an artist whose words could
    // have prevented the match.
    if (row->source != QLatin1String("world") || artist.isEmpty()) return {row, false};
    const QStringList words = title_words(title);
    // Very short titles would match by chance. The length is that of the joined words without
    // spaces: "go up" counts 4 and goes on, "one" counts 3 and stops.
    if (words.isEmpty() || cp::length(words.join(QString())) < 4) return {row, false};
    const QSet<QString>& generic = generic_words();
    // One telling word is enough to go on: "Extended Mix" stops here, "Summer Mix" does not.
    if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return generic.contains(w); }))
        return {row, false};
    // The true tells the caller that the artist was not compared, so the song found may be by
    // someone else.
    if (TrackPtr own = own_file(words, lists)) return {own, true};
    if (TrackPtr post = telegram_post(words, lists)) return {post, true};
    return {row, false};
}

}  // namespace quarlo::ui
