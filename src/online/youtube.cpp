/*
 * Searches YouTube for playlists and turns their videos into artist and title pairs. Requests go
 * through _get, which adds the stored key and turns known error answers into messages for the
 * user. A playlist search needs a second request for the song counts, while _tracks follows page
 * tokens until the list ends, enough songs are read or the page limit is passed. _read_page hands
 * each usable video title to clean_youtube, and _tracks looks in the song cache before the network
 * and gives its result to _keep.
 */
#include "online/youtube.h"

#include "core/settings.h"
#include "online/json_read.h"
#include "online/playlists_log.h"
#include "online/text_scan.h"
#include "text/chars.h"
#include "text/html.h"
#include "util/http.h"
#include "util/json_parse.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace quarlo {
namespace {

using online::at;
using online::integer;
using online::list;
using online::text;

constexpr int MAX_SEARCH = 25;
// Serves both as the number of songs asked for per page and as the number of ids in one count
// request.
constexpr int PAGE = 50;
// A public playlist that the key test asks about; any valid id serves.
const QString TEST_PLAYLIST = QStringLiteral("PLFgquLnL59alCl_2TQvOiD5Vgm1hCaGSI");

const QString NOT_CONNECTED = QStringLiteral("יוטיוב עוד לא מחובר — תפריט האייקון ← 'יוטיוב: חיבור…'");
const QString QUOTA = QStringLiteral("נגמרה המכסה היומית של יוטיוב (בערך 100 חיפושים ביום) — מתחדשת מחר בבוקר");
const QString BAD_KEY = QStringLiteral("מפתח היוטיוב לא תקין — בדוק אותו ב'יוטיוב: חיבור…'");
const QString NO_API = QStringLiteral("ה-YouTube Data API לא מופעל בפרויקט של גוגל — ראה 'יוטיוב: חיבור…'");
const QString GONE = QStringLiteral("הפלייליסט לא נמצא (פרטי או נמחק)");

// The reason YouTube gives in an error answer's body; empty when it cannot be read.
QString error_reason(const QByteArray& body) {
    // An unreadable body gives an empty reason, and _get then decides by the HTTP status alone.
    const online::Json d = json_parse::bounded_or_discarded<online::Json>(body.begin(), body.end());
    if (d.is_discarded()) return {};
    const online::Json& errors = at(at(d, "error"), "errors");
    if (!errors.is_array() || errors.empty()) return {};
    const online::Json& reason = at(errors.front(), "reason");
    return reason.is_string() ? text(reason) : QString();
}

QString playlist_page(const QString& id) {
    // Percent-encoding keeps characters such as & in an id from starting another parameter.
    return YOUTUBE_SITE + QStringLiteral("/playlist?list=") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

}  // namespace

// The order of the steps matters. "Foo - Bar (Official Video) | Label" is first cut at the bar,
// then loses its bracket, then its trailing space, and "Foo - Bar" is split into artist Foo and
// title Bar. The channel name serves as artist only for a topic channel or when no separator is
// left in the title.
PlaylistSong playlists::clean_youtube(const QString& video_title, const QString& channel_name) {
    using RE = QRegularExpression;
    // Whitespace is required on both sides, so "A|B" stays whole. The escape is the full-width
    // form of the bar.
    static const RE bar(QStringLiteral(R"(\s+[|\x{FF5C}]\s+)"), RE::UseUnicodePropertiesOption);
    // Removes the whole bracket when one of these words stands inside; a bracket such as
    // "(Extended Mix)" stays, since it tells versions apart.
    static const RE bracket(QStringLiteral(R"([\(\[\{][^\)\]\}]*(official|video|audio|lyric|clip|קליפ|רשמי|hd|4k)[^\)\]\}]*[\)\]\}])"),
                            RE::UseUnicodePropertiesOption | RE::CaseInsensitiveOption);
    // Outside brackets only whole words go. The Unicode option makes \b treat Hebrew letters as
    // word characters, without which the Hebrew phrases would not match at their edges.
    static const RE junk(
        QStringLiteral(R"(\b(official\s*(music\s*)?(video|audio|clip|visualizer|lyric(s)?\s*video)|music\s*video|)"
                       R"(lyrics?\s*video|lyrics?|visuali[sz]er|audio|video\s*clip|hd|hq|4k|full\s*hd|)"
                       R"(remastered(\s*\d{4})?|קליפ\s*רשמי|הקליפ\s*הרשמי|אודיו\s*רשמי|הוידאו\s*הרשמי|קליפ)\b)"),
        RE::UseUnicodePropertiesOption | RE::CaseInsensitiveOption);
    // The space before the tail is optional, so "FooVEVO" and "Foo Official" both become "Foo".
    static const RE channel_tail(QStringLiteral(R"(\s*(vevo|official|music)$)"),
                                 RE::UseUnicodePropertiesOption | RE::CaseInsensitiveOption);

    // Entities are decoded first, so the patterns below see the characters themselves and not
    // their escaped form.
    QString title = chars::trimmed(html::unescape(video_title));
    const QString channel = chars::trimmed(channel_name);
    if (const QRegularExpressionMatch m = bar.match(title); m.hasMatch()) title = title.left(m.capturedStart());
    title.replace(bracket, QStringLiteral(" "));
    title.replace(junk, QStringLiteral(" "));
    // Removing words can leave doubled spaces or a dangling dash; these go before the split, so a
    // title such as "Foo - Official Video" does not yield an empty song name.
    title = scan::strip_chars(scan::collapse_spaces(title), u" -–—|");

    // The suffix is 8 characters long, spaces included. On such a channel the name before it is
    // the artist, so the title is kept whole even if it contains a dash.
    if (channel.endsWith(QLatin1String(" - Topic"))) return {channel.left(channel.size() - 8), title};
    // The kind of dash ranks before its position: "A – B - C" splits at the plain hyphen into "A –
    // B" and "C". Within one kind the first occurrence counts.
    for (const QString& sep : {QStringLiteral(" - "), QStringLiteral(" – "), QStringLiteral(" — ")}) {
        const qsizetype at = title.indexOf(sep);
        if (at < 0) continue;
        return {chars::trimmed(title.left(at)), scan::strip_chars(title.mid(at + sep.size()), u" -–—")};
    }
    return {chars::trimmed(QString(channel).remove(channel_tail)), title};
}

YouTubeSource::YouTubeSource(Settings* settings, SourceOptions options) : PlaylistSource(settings, _with_api(std::move(options), YOUTUBE_API)) {}

bool YouTubeSource::configured() const { return settings && !settings->text("yt_api_key").isEmpty(); }

playlists::Json YouTubeSource::_get(const QString& path, playlists::Params params) {
    const QString stored = settings ? settings->text("yt_api_key") : QString();
    if (stored.isEmpty()) throw SourceError(NOT_CONNECTED);
    // The key is added to this function's own copy of the parameters, so callers never handle it.
    params.emplace_back(QStringLiteral("key"), chars::trimmed(stored));
    // The address carries the key: it goes to the service and nowhere else, never into a text.
    const QString url = options_.api + path + QLatin1Char('?') + http::form_encode(params);
    try {
        return playlists::_http_json(url, std::nullopt, {}, options_.timeout);
    } catch (const http::HttpError& e) {
        const QString reason = error_reason(e.body);
        static const QStringList quota = {QStringLiteral("quotaExceeded"), QStringLiteral("dailyLimitExceeded"),
                                          QStringLiteral("rateLimitExceeded")};
        // Quota reasons are tested before the status codes, because a quota error can arrive with
        // status 403 and would otherwise be reported as an API that is not enabled.
        if (quota.contains(reason)) throw SourceError(QUOTA);
        if (reason == QLatin1String("keyInvalid") || reason == QLatin1String("badRequest") || e.status == 400)
            throw SourceError(BAD_KEY);
        if (reason == QLatin1String("accessNotConfigured") || reason == QLatin1String("forbidden") || e.status == 403)
            throw SourceError(NO_API);
        if (e.status == 404) throw SourceError(GONE);
        // Other HTTP errors, such as a 500, go on unchanged to the caller.
        throw;
    }
}

PlaylistEntries YouTubeSource::_search_playlists(const QString& q, int n) {
    const int wanted = std::min(n, MAX_SEARCH);
    const playlists::Json d = _get(QStringLiteral("/search"), {{QStringLiteral("part"), QStringLiteral("snippet")},
                                                               {QStringLiteral("type"), QStringLiteral("playlist")},
                                                               {QStringLiteral("q"), q},
                                                               {QStringLiteral("maxResults"), QString::number(wanted)}});
    PlaylistEntries out;
    for (const playlists::Json& item : list(at(d, "items"))) {
        const QString id = text(at(at(item, "id"), "playlistId"));
        // Hits without a playlist id are skipped and do not count towards the wanted number.
        if (id.isEmpty()) continue;
        if (int(out.size()) >= wanted) break;
        const playlists::Json& snippet = at(item, "snippet");
        // The total starts at 0 because the snippet carries no song count; _add_counts fills it in
        // below.
        out.push_back(_playlist(id, html::unescape(text(at(snippet, "title"))), text(at(snippet, "channelTitle")), 0,
                                std::nullopt, playlist_page(id)));
    }
    _add_counts(out);
    return out;
}

void YouTubeSource::_add_counts(PlaylistEntries& playlists) {
    if (playlists.empty()) return;
    QStringList ids;
    // One request covers the first 50 playlists. A search returns at most 25, so its ids fit into
    // one call.
    for (std::size_t i = 0; i < playlists.size() && i < std::size_t(PAGE); ++i) ids << playlists[i].id;
    const playlists::Json d = _get(QStringLiteral("/playlists"), {{QStringLiteral("part"), QStringLiteral("contentDetails")},
                                                                  {QStringLiteral("id"), ids.join(QLatin1Char(','))}});
    // Matched by id, not by position, since the answer may leave out a playlist; such an entry
    // keeps the total it had.
    QHash<QString, std::int64_t> counts;
    for (const playlists::Json& item : list(at(d, "items")))
        counts.insert(text(at(item, "id")), integer(at(at(item, "contentDetails"), "itemCount")));
    for (PlaylistEntry& e : playlists) e.total = counts.value(e.id, e.total);
}

PlaylistEntry YouTubeSource::_playlist_info(const QString& pid) {
    const playlists::Json d = _get(QStringLiteral("/playlists"), {{QStringLiteral("part"), QStringLiteral("snippet,contentDetails")},
                                                                  {QStringLiteral("id"), pid}});
    const playlists::Json& items = list(at(d, "items"));
    // An unknown or private id can come back as a successful answer with no items, so the 404 case
    // in _get does not cover it.
    if (items.empty()) throw SourceError(QStringLiteral("הפלייליסט לא נמצא ביוטיוב (פרטי או נמחק)"));
    const playlists::Json& snippet = at(items.front(), "snippet");
    return _playlist(pid, html::unescape(text(at(snippet, "title"))), text(at(snippet, "channelTitle")),
                     integer(at(at(items.front(), "contentDetails"), "itemCount")), std::nullopt, playlist_page(pid));
}

void YouTubeSource::_read_page(const playlists::Json& page, PlaylistSongs& into) {
    for (const playlists::Json& item : list(at(page, "items"))) {
        const playlists::Json& snippet = at(item, "snippet");
        const QString title = text(at(snippet, "title"));
        // YouTube lists removed and private videos under these fixed titles. They are left out, so
        // a page of 50 items may add fewer songs.
        if (title.isEmpty() || title == QLatin1String("Deleted video") || title == QLatin1String("Private video")) continue;
        // The owner field names the channel that uploaded the video; the plain channel title of a
        // playlist item is that of the playlist's owner.
        into.push_back(playlists::clean_youtube(title, text(at(snippet, "videoOwnerChannelTitle"))));
    }
}

PlaylistSongs YouTubeSource::_tracks(const QString& pid, int cap) {
    if (auto cached = _cached(pid, cap)) return *cached;
    PlaylistSongs songs;
    QString token;
    // Turns false only when YouTube gives no further page. Stopping at the cap or at the page
    // limit leaves it true, and _keep is then told that the list is not complete.
    bool more = true;
    int pages = 0;
    while (int(songs.size()) < cap) {
        // Also ends a playlist whose pages hold only skipped videos, where the song count would
        // never reach the cap.
        if (++pages > playlists::MAX_PAGES) {
            qCWarning(lcPlaylists, "youtube: songs of %s stopped after %d pages", qUtf8Printable(pid), playlists::MAX_PAGES);
            break;
        }
        playlists::Params params = {{QStringLiteral("part"), QStringLiteral("snippet")},
                                    {QStringLiteral("playlistId"), pid},
                                    {QStringLiteral("maxResults"), QString::number(PAGE)}};
        if (!token.isEmpty()) params.emplace_back(QStringLiteral("pageToken"), token);
        const playlists::Json d = _get(QStringLiteral("/playlistItems"), params);
        // Pages are read whole, so the songs can pass the cap: with a cap of 60 and two full
        // pages, 100 are handed to _keep along with the cap.
        _read_page(d, songs);
        token = text(at(d, "nextPageToken"));
        // Tested before the loop looks at the cap again, so a playlist that ends exactly at the
        // cap still counts as complete.
        if (token.isEmpty()) {
            more = false;
            break;
        }
    }
    return _keep(pid, std::move(songs), !more, cap);
}

std::optional<QString> YouTubeSource::test_key() {
    try {
        // Only the absence of an exception matters: the answer is dropped, and one with no items
        // passes as well.
        _get(QStringLiteral("/playlists"), {{QStringLiteral("part"), QStringLiteral("id")}, {QStringLiteral("id"), TEST_PLAYLIST}});
        return std::nullopt;
    } catch (...) {
        // Failures of any kind become text, a missing key included, so callers get a message and
        // not an exception from the request.
        return _error_text(std::current_exception());
    }
}

}  // namespace quarlo
