#include "hebrew/songs.h"

#include "hebrew/file_io.h"
#include "hebrew/flip.h"
#include "hebrew/guarded_write.h"
#include "hebrew/hebtag_log.h"
#include "hebrew/names.h"
#include "hebrew/registry.h"
#include "hebrew/store.h"
#include "library/track.h"
#include "text/textutil.h"
#include "util/log.h"

#include <functional>

QUARLO_LOGGER(lcHebtag, "quarlo.hebtag")

namespace quarlo::hebtag {
namespace {

bool any_hebrew(const TagMap& t) {
    return textutil::has_hebrew(t.title) || textutil::has_hebrew(t.artist) || textutil::has_hebrew(t.album);
}

// An empty title is filled from the file name, and so is an empty artist with it.
void fill_from_name(TagMap& tags, const QString& name) {
    if (!tags.title.isEmpty()) return;
    const auto [artist, title] = from_filename(name);
    tags.title = title;
    if (tags.artist.isEmpty()) tags.artist = artist;
}

TagMap traktor_form(const TagMap& tags, const QString& ref) {
    return {to_traktor(tags.title, ref), to_traktor(tags.artist, ref), to_traktor(tags.album, ref)};
}

QString song_file_name(const QString& path) {
    const library::NameParts parts = library::split_name(path);
    return parts.stem + parts.ext;
}

// The song holds its new tags whatever happens to the lists: a registry or queue that cannot be
// saved now is brought in line at the next start from the journal, which stays for that.
void keep_lists(ListJournal& journal, const QString& name, const std::function<void()>& save) {
    try {
        save();
        journal.done();
    } catch (const std::exception&) {
        log::error_current(lcHebtag(), QStringLiteral("hebrew lists %1 (set right at the next start)").arg(name));
    }
}

}  // namespace

QString _repr(const QString& text) {
    const QChar quote = text.contains(QLatin1Char('\'')) && !text.contains(QLatin1Char('"')) ? QLatin1Char('"')
                                                                                              : QLatin1Char('\'');
    QString out(quote);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (c == quote || c == QLatin1Char('\\')) {
            out += QLatin1Char('\\');
            out += c;
        } else if (u == '\n') {
            out += QStringLiteral("\\n");
        } else if (u == '\r') {
            out += QStringLiteral("\\r");
        } else if (u == '\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || u == 0x7F) {
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            out += c;
        }
    }
    out += quote;
    return out;
}

std::optional<std::pair<QString, QString>> invert_file(const QString& path, bool traktor, const QString& name_given) {
    const Inverted done = invert_song(path, traktor, name_given);
    if (done.outcome != Outcome::changed) return std::nullopt;
    return std::pair{done.title, done.artist};
}

Inverted invert_song(const QString& path, bool traktor, const QString& name_given) {
    const QString name = name_given.isEmpty() ? path : name_given;
    if (was_reversed(name)) return {};
    const QString ext = io::ext_of(name);
    TagMap tags = _read(path, ext);
    fill_from_name(tags, name);
    const TagMap written = traktor_form(tags, _ref(name));
    if (!any_hebrew(written)) return {};
    std::optional<ListJournal> journal;
    try {
        journal.emplace(std::vector<ListChange>{{path, ext, name, written, Empty::Keep, true, traktor}});
        _write(path, written, ext);
    } catch (const std::exception&) {
        log::error_current(lcHebtag(), QStringLiteral("hebrew tags %1").arg(name));
        return {Outcome::failed, {}, {}};
    }
    journal->arm();
    keep_lists(*journal, name, [&] {
        _set_registry(name, written);
        if (traktor) queue_for_traktor(name, written);
    });
    qCInfo(lcHebtag, "hebrew reversed for Traktor: %s -> %s / %s", qUtf8Printable(song_file_name(name)),
           qUtf8Printable(_repr(written.artist)), qUtf8Printable(_repr(written.title)));
    return {Outcome::changed, written.title, written.artist};
}

std::optional<std::pair<TagMap, TagMap>> _reversed(const QString& path) {
    if (was_reversed(path)) return std::nullopt;
    const TagMap old = _read(path);
    TagMap tags = old;
    fill_from_name(tags, path);
    const TagMap next = traktor_form(tags, _ref(path));
    if (!any_hebrew(next) || next == old) return std::nullopt;
    return std::pair{old, next};
}

std::optional<std::pair<TagMap, TagMap>> _restored(const QString& path) {
    const TagMap old = _read(path);
    const QString ref = _ref(path);
    const auto registry = _registry();
    const Written* entry = registry->find(_key(path));
    auto back = [&](const QString& v) {
        if (v.isEmpty() || !textutil::has_hebrew(v)) return v;
        const bool ours = entry && (!*entry || (!(*entry)->isEmpty() && (*entry)->contains(v)));
        if (ours || to_traktor(v, ref) == v) return untraktor(v);
        return v;
    };
    const TagMap next{back(old.title), back(old.artist), back(old.album)};
    if (next == old) return std::nullopt;
    return std::pair{old, next};
}

bool restore_file(const QString& path, bool traktor) { return restore_song(path, traktor) == Outcome::changed; }

Outcome restore_song(const QString& path, bool traktor) {
    const auto change = _restored(path);
    if (!change) {
        if (was_reversed(path)) _set_registry(path, std::nullopt);
        return Outcome::unchanged;
    }
    const TagMap& restored = change->second;
    std::optional<ListJournal> journal;
    try {
        journal.emplace(std::vector<ListChange>{{path, {}, path, restored, Empty::Keep, false, traktor}});
        _write(path, restored);
    } catch (const std::exception&) {
        log::error_current(lcHebtag(), QStringLiteral("hebrew restore %1").arg(path));
        return Outcome::failed;
    }
    journal->arm();
    keep_lists(*journal, path, [&] {
        _set_registry(path, std::nullopt);
        if (traktor) queue_for_traktor(path, restored);
    });
    qCInfo(lcHebtag, "hebrew restored: %s -> %s / %s", qUtf8Printable(song_file_name(path)),
           qUtf8Printable(_repr(restored.artist)), qUtf8Printable(_repr(restored.title)));
    return Outcome::changed;
}

}  // namespace quarlo::hebtag
