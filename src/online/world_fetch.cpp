// The network half of a world lookup: the DJ-mix wiki's full-text search finds set pages that
// mention the song, their tracklists are read three requests at a time, and the songs standing
// right after and right before the song are counted, versions of one neighbour merged.
#include "online/fetch.h"
#include "online/names.h"
#include "online/wiki_tracklist.h"
#include "online/world.h"
#include "online/world_log.h"
#include "text/textutil.h"
#include "util/http.h"
#include "util/worker.h"

#include <QHash>
#include <algorithm>
#include <stdexcept>

namespace quarlo {
namespace {

using Json = nlohmann::json;

// With at most 150 pages per lookup this makes three requests at most, which the three readers can
// run together.
constexpr std::size_t CHUNK = 50;  // page ids per page-text request
constexpr int READERS = 3;         // page-text requests at once
constexpr int KEEP_SETS = 3;       // set titles kept per neighbour

// Gives null for a non-object, an absent key and a JSON null alike, so callers can walk down an
// answer without telling these cases apart.
const Json* member(const Json& obj, const char* name) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(name);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// The wiki text of a page, or none for a page without one (missing or deleted).
const Json* page_text(const Json& page) {
    const Json* revs = member(page, "revisions");
    if (!revs || !revs->is_array() || revs->empty()) return nullptr;
    const Json* slots = member(revs->front(), "slots");
    const Json* main = slots ? member(*slots, "main") : nullptr;
    const Json* content = main ? member(*main, "content") : nullptr;
    return content && content->is_string() ? content : nullptr;
}

// Looks for substrings, not whole words: "one" is also found in "someone". An empty word list
// holds for any line.
bool holds_all(const QString& hay, const QStringList& words) {
    for (const QString& w : words)
        if (!hay.contains(w)) return false;
    return true;
}

}  // namespace

std::vector<WorldRow> world::count_neighbours(const std::vector<Json>& page_lists, const QString& ct, const QString& ma) {
    const QStringList title_words = world::_words(ct);
    // Two artist words are enough, so a tracklist that shortens a longer name still matches. With
    // no artist the title words decide alone.
    const QStringList artist_words = world::_words(ma).mid(0, 2);
    auto same = [&](const QString& line) {
        const QString n = textutil::normalize(line);
        return holds_all(n, title_words) && holds_all(n, artist_words);
    };
    // Reduces a line to the same artist and title form as cache_key, so "A - B" and a version of
    // it merge when their core titles agree. A line without " - " counts wholly as artist, with an
    // empty title.
    auto song_key = [](const QString& line) {
        const qsizetype at = line.indexOf(QStringLiteral(" - "));
        const QString a = at < 0 ? line : line.left(at);
        const QString t = at < 0 ? QString() : line.mid(at + 3);
        return textutil::normalize(world::main_artist(a) + QStringLiteral(" - ") + world::core_title(t));
    };

    WorldRows found;
    // Holds positions in found, not pointers, because found may move its rows as it grows.
    QHash<QString, std::size_t> at_key;
    for (const Json& list : page_lists) {
        for (const Json& page : list) {
            const Json* text = page_text(page);
            if (!text) continue;
            const Json* t = member(page, "title");
            const QString page_title = t && t->is_string() ? QString::fromStdString(t->get<std::string>()) : QString();
            const world::Tracklist tl = world::parse_tracklist(QString::fromStdString(text->get<std::string>()));
            for (std::size_t j = 0; j < tl.size(); ++j) {
                if (!tl[j] || !same(*tl[j])) continue;
                // Signed positions let the first track's predecessor be -1 and fail the range
                // check. With the song at 0 in a list of two, k = 1 is counted as after and k = -1
                // is dropped. A gap on either side is passed over, not stepped across.
                for (const auto& [k, after] : {std::pair{std::ptrdiff_t(j) + 1, true}, std::pair{std::ptrdiff_t(j) - 1, false}}) {
                    if (k < 0 || k >= std::ptrdiff_t(tl.size()) || !tl[std::size_t(k)]) continue;
                    const QString& nb = *tl[std::size_t(k)];
                    if (holds_all(textutil::normalize(nb), title_words)) continue;  // a version of the song itself
                    const QString key = song_key(nb);
                    auto it = at_key.find(key);
                    if (it == at_key.end()) {
                        it = at_key.insert(key, found.size());
                        // The first spelling met becomes the row's name; later versions only add
                        // to its counts.
                        found.push_back(WorldRow{nb, 0, 0, 0, {}, {}, {}, {}});
                    }
                    WorldRow& r = found[*it];
                    (after ? r.after : r.before) += 1;
                    r.count += 1;
                    // Full or repeated titles stop only this list; the counts above have already
                    // been raised.
                    if (r.sets.size() < KEEP_SETS && !r.sets.contains(page_title)) r.sets << page_title;
                }
            }
        }
    }
    // After weighs 1, before 0.7: compared as 10 and 7 so that equal scores stay exactly equal.
    std::stable_sort(found.begin(), found.end(), [](const WorldRow& a, const WorldRow& b) {
        // Two plays after score 20 and beat one after plus one before, 17. Seven after and ten
        // before both score 70, and the stable sort then leaves them in the order they were found.
        return 10 * a.after + 7 * a.before > 10 * b.after + 7 * b.before;
    });
    // The cut comes after the sort, so the weakest rows are the ones dropped.
    if (found.size() > std::size_t(world::MAX_ROWS)) found.resize(world::MAX_ROWS);
    return found;
}

WorldSource::Json WorldSource::_api(const Params& params) const {
    Params all;
    bool format = false, version = false;
    // A caller's own format or formatversion keeps its place but gets the value this code can
    // read, so neither name is sent twice because of the defaults. page_text relies on the layout
    // of version 2, where pages is an array.
    for (const auto& [name, value] : params) {
        if (name == QLatin1String("format")) {
            all.emplace_back(name, QStringLiteral("json"));
            format = true;
        } else if (name == QLatin1String("formatversion")) {
            all.emplace_back(name, QStringLiteral("2"));
            version = true;
        } else {
            all.emplace_back(name, value);
        }
    }
    if (!format) all.emplace_back(QStringLiteral("format"), QStringLiteral("json"));
    if (!version) all.emplace_back(QStringLiteral("formatversion"), QStringLiteral("2"));
    return online::fetch_json(options_.api + QLatin1Char('?') + http::form_encode(all),
                              {{QStringLiteral("User-Agent"), world::UA}}, std::nullopt, options_.timeout);
}

std::vector<std::int64_t> WorldSource::_search(const QString& query, int limit) const {
    const Json answer = _api({{QStringLiteral("action"), QStringLiteral("query")},
                              {QStringLiteral("list"), QStringLiteral("search")},
                              {QStringLiteral("srsearch"), query},
                              {QStringLiteral("srlimit"), QString::number(limit)},
                              {QStringLiteral("srwhat"), QStringLiteral("text")}});
    std::vector<std::int64_t> ids;
    const Json* q = member(answer, "query");
    const Json* hits = q ? member(*q, "search") : nullptr;
    // An answer without a result list counts as no hits, and _fetch moves on to its next query.
    if (!hits || !hits->is_array()) return ids;
    for (const Json& hit : *hits) {
        const Json* id = member(hit, "pageid");
        // Throwing fails the whole lookup, so a half-read search is never cached as the wiki's
        // answer.
        if (!id || !id->is_number_integer()) throw std::runtime_error("a search hit of the wiki has no pageid");
        ids.push_back(id->get<std::int64_t>());
    }
    return ids;
}

WorldRows WorldSource::_fetch(const QString& artist, const QString& title) const {
    const QString ct = world::core_title(title);
    const QString ma = world::main_artist(artist);
    // An empty title would leave count_neighbours no title words to require, and it could not tell
    // one song from another.
    if (ct.isEmpty()) return {};

    const QString quoted = QLatin1Char('"') + ct + QLatin1Char('"');
    QStringList queries;
    // Queries run from strict to loose: title and artist both as phrases, then the artist as free
    // words, then the title alone. Without an artist only the last is asked.
    if (!ma.isEmpty()) queries << quoted + QStringLiteral(" \"") + ma + QLatin1Char('"') << quoted + QLatin1Char(' ') + ma;
    queries << quoted;

    std::vector<std::int64_t> ids;
    for (const QString& q : queries) {
        // Keeps the first place of each page, so hits of the stricter queries stay ahead of looser
        // ones.
        for (const std::int64_t id : _search(q, world::MAX_SETS))
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        qCInfo(lcWorld, "world: %s -> %d sets so far", qUtf8Printable(q), int(ids.size()));
        // With 29 pages the next query still runs; with 30 the search ends.
        if (ids.size() >= std::size_t(world::LOOSE_BELOW)) break;
    }
    // If 29 pages are known and the last query adds 150 new ones, 179 would be read; the cut drops
    // the end of the list, which the loosest query supplied.
    if (ids.size() > std::size_t(world::MAX_SETS)) ids.resize(world::MAX_SETS);

    // Every chunk is read at once (a lookup has at most three), then the pages are counted in
    // chunk order on this thread, so the result never depends on which answer came first.
    std::vector<std::vector<std::int64_t>> chunks;
    // 120 ids become chunks of 50, 50 and 20.
    for (std::size_t i = 0; i < ids.size(); i += CHUNK)
        chunks.emplace_back(ids.begin() + std::ptrdiff_t(i), ids.begin() + std::ptrdiff_t(std::min(ids.size(), i + CHUNK)));
    // Sized before the readers start: each one writes only its own slot, so the vector never grows
    // under them and needs no lock.
    std::vector<Json> pages(chunks.size());
    const std::vector<std::exception_ptr> failed = worker::run_bounded(READERS, chunks.size(), [&](std::size_t c) {
        QStringList joined;
        for (const std::int64_t id : chunks[c]) joined << QString::number(id);
        const Json answer = _api({{QStringLiteral("action"), QStringLiteral("query")},
                                  {QStringLiteral("prop"), QStringLiteral("revisions")},
                                  {QStringLiteral("rvprop"), QStringLiteral("content")},
                                  {QStringLiteral("rvslots"), QStringLiteral("main")},
                                  {QStringLiteral("pageids"), joined.join(QLatin1Char('|'))}});
        const Json* q = member(answer, "query");
        const Json* list = q ? member(*q, "pages") : nullptr;
        pages[c] = list && list->is_array() ? *list : Json::array();
    });

    // One failed chunk fails the lookup, even if the others were read. Counting the rest would let
    // _run cache an incomplete answer for the full cache period. When several failed, the first in
    // chunk order is reported.
    for (std::size_t c = 0; c < chunks.size(); ++c)
        if (failed[c]) std::rethrow_exception(failed[c]);
    return world::count_neighbours(pages, ct, ma);
}

}  // namespace quarlo
