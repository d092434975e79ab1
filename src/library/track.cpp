#include "library/track.h"

#include "os/sysutil.h"
#include "library/services.h"
#include "text/chars.h"
#include "text/normal_form.h"
#include "text/textutil.h"

#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>

namespace quarlo::library {
namespace {

bool is_sep(QChar c) { return c == QLatin1Char('/') || c == QLatin1Char('\\'); }

bool latin_alnum(QChar c) { return c.unicode() < 0x80 && chars::is_ascii_alnum(c.unicode()); }
bool chunk_char(QChar c) { return latin_alnum(c) || c == QLatin1Char('&') || c == QLatin1Char('\''); }

// normalize with every blank removed.
QString squash(const QString& text) { return textutil::normalize(text).remove(QLatin1Char(' ')); }

// The text before its first "(".
QString cut_paren(const QString& text) {
    const qsizetype i = text.indexOf(QLatin1Char('('));
    return i < 0 ? text : text.left(i);
}

bool is_py_space(QChar c) { return chars::is_space(c.unicode()); }

QString py_strip(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && is_py_space(s[b])) ++b;
    while (e > b && is_py_space(s[e - 1])) --e;
    return s.mid(b, e - b);
}

}  // namespace

const QSet<QString>& AUDIO_EXT() {
    static const QSet<QString> v{".mp3", ".m4a", ".aac", ".wav", ".flac", ".aif", ".aiff", ".alac", ".ogg", ".opus", ".wma"};
    return v;
}

const QSet<QString>& LOSSLESS() {
    static const QSet<QString> v{".wav", ".flac", ".aif", ".aiff", ".alac"};
    return v;
}

QString home() {
    static const QString h = sysutil().home_folder();
    return h;
}

bool path_key_into(QStringView path, QChar* out) {
    // One pass for the usual text; the few characters whose lower case is longer (or that the
    // simple mapping does not cover) take QString's full rules.
    const QChar* in = path.data();
    const qsizetype n = path.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = in[i].unicode();
        if (c < 0x80) {
            out[i] = c == u'/' ? u'\\' : (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(in[i + 1].unicode())) {
            const char32_t lower = QChar::toLower(QChar::surrogateToUcs4(c, in[i + 1].unicode()));
            if (!QChar::requiresSurrogates(lower)) return false;
            out[i] = QChar::highSurrogate(lower);
            out[i + 1] = QChar::lowSurrogate(lower);
            ++i;
        } else if (c == 0x130) {
            return false;
        } else {
            out[i] = QChar(char16_t(QChar::toLower(char32_t(c))));
        }
    }
    return true;
}

bool is_path_key_of(QStringView path, QStringView key) {
    // Lower case never changes the length of a path that path_key_into takes.
    if (path.size() != key.size()) return path_key(path.toString()) == key;
    QVarLengthArray<QChar, 512> buf(path.size());
    if (!path_key_into(path, buf.data())) return path_key(path.toString()) == key;
    return QStringView(buf.data(), path.size()) == key;
}

QString path_key(const QString& path) {
    QString k(path.size(), Qt::Uninitialized);
    if (!path_key_into(path, k.data())) return path.toLower().replace(QLatin1Char('/'), QLatin1Char('\\'));
    return k;
}

std::optional<std::pair<qsizetype, qsizetype>> glued_span(const QString& text, qsizetype from) {
    const qsizetype n = text.size();
    for (qsizetype i = std::max<qsizetype>(from, 0); i < n; ++i) {
        if (!latin_alnum(text[i])) continue;
        qsizetype k = i;
        while (k < n && latin_alnum(text[k])) ++k;
        int chunks = 0;
        while (k + 1 < n && text[k] == QLatin1Char('_') && chunk_char(text[k + 1])) {
            k += 1;
            while (k < n && chunk_char(text[k])) ++k;
            ++chunks;
        }
        if (chunks >= 2) return std::pair{i, k - i};
    }
    return std::nullopt;
}

std::optional<QString> glued_match(const QString& text) {
    const auto span = glued_span(text);
    if (!span) return std::nullopt;
    return text.mid(span->first, span->second);
}

namespace {

// split_name as views into the path (the extension a null view when there is none).
struct NameViews {
    QStringView stem;
    QStringView ext;
};

NameViews split_name_views(const QString& path) {
    qsizetype start = path.size() >= 2 && path[1] == QLatin1Char(':') ? 2 : 0;
    for (qsizetype i = path.size() - 1; i >= start; --i) {
        if (is_sep(path[i])) {
            start = i + 1;
            break;
        }
    }
    const QStringView last = QStringView(path).mid(start);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        for (qsizetype i = 0; i < dot; ++i)
            if (last[i] != QLatin1Char('.')) return {last.left(dot), last.mid(dot)};
    }
    return {last, QStringView()};
}

}  // namespace

NameParts split_name(const QString& path) {
    const NameViews v = split_name_views(path);
    return {v.stem.toString(), v.ext.toString()};
}

bool song_file(const QString& path) {
    const QStringView ext = split_name_views(path).ext;
    if (ext.size() < 3 || ext.size() > 6) return false;
    QChar low[6];
    for (qsizetype i = 0; i < ext.size(); ++i) low[i] = ext[i].toLower();
    const QString lower = QString::fromRawData(low, ext.size());
    return AUDIO_EXT().contains(lower) || lower == QLatin1String(".mp4");
}

namespace {

// The number of code points in s (a lone surrogate counts as one).
qsizetype cp_length(QStringView s) {
    qsizetype n = s.size();
    for (qsizetype i = 0; i + 1 < s.size(); ++i) {
        if (QChar::isHighSurrogate(s[i].unicode()) && QChar::isLowSurrogate(s[i + 1].unicode())) {
            --n;
            ++i;
        }
    }
    return n;
}

// s without its last code point.
QStringView drop_last(QStringView s) {
    const qsizetype n = s.size();
    if (n >= 2 && QChar::isLowSurrogate(s[n - 1].unicode()) && QChar::isHighSurrogate(s[n - 2].unicode()))
        return s.first(n - 2);
    return n == 0 ? s : s.first(n - 1);
}

// s with every blank removed, written into buf.
QStringView without_blanks(QStringView s, textutil::NormBuffer& buf) {
    buf.resize(s.size());
    qsizetype n = 0;
    for (QChar c : s) {
        if (c != QLatin1Char(' ')) buf[n++] = c.unicode();
    }
    return QStringView(buf.constData(), n);
}

// _junk_tags with the normalised title and artist already at hand.
bool junk_tags_of(const QString& title, const QString& artist, const QString& fname, QStringView norm_title,
                  QStringView norm_artist) {
    if (title.isEmpty()) return false;
    textutil::NormBuffer abuf, tbuf;
    const QStringView a = without_blanks(norm_artist, abuf);
    const QStringView t = without_blanks(norm_title, tbuf);
    const qsizetype tl = cp_length(t);
    if (!a.isEmpty() && tl >= 3 && a.contains(drop_last(t)) && cp_length(a) > tl + 3) {
        const QString f = squash(QString(fname).replace(QLatin1Char('_'), QLatin1Char(' ')));
        for (QStringView word : norm_artist.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString w = squash(word.toString());
            if (!w.isEmpty() && !f.contains(w)) return false;
        }
        return true;
    }
    // A glued name needs underscores, so most names skip building the joined text.
    if (title.contains(QLatin1Char('_')) || artist.contains(QLatin1Char('_'))) {
        if (const auto glued = glued_match(title + QLatin1Char(' ') + artist); glued && fname.contains(*glued))
            return true;
    }
    const QString dash = QStringLiteral(" - ");
    if (artist.isEmpty() && title.contains(dash) && fname.contains(dash)) {
        const qsizetype ti = title.indexOf(dash), fi = fname.indexOf(dash);
        const QString t1 = title.left(ti), t2 = title.mid(ti + 3);
        const QString f1 = fname.left(fi), f2 = fname.mid(fi + 3);
        return squash(t1) == squash(cut_paren(f2)) && squash(cut_paren(t2)) == squash(f1) && squash(t1) != squash(t2);
    }
    return false;
}

// True when the extension (with its dot, any case) is a lossless one.
bool lossless_ext(QStringView ext) {
    for (QChar c : ext) {
        // Lower-casing beyond ASCII has its own rules; such names take them.
        if (c.unicode() >= 0x80) return LOSSLESS().contains(ext.toString().toLower());
    }
    static const QStringList lossless(LOSSLESS().begin(), LOSSLESS().end());  // a list walks faster
    for (const QString& e : lossless) {
        if (ext.size() == e.size() && ext.compare(e, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace

bool _junk_tags(const QString& title, const QString& artist, const QString& fname) {
    return junk_tags_of(title, artist, fname, textutil::normalize(title), textutil::normalize(artist));
}

QString _underscores_to_spaces(const QString& text) {
    if (text.count(QLatin1Char('_')) < 2) return text;
    QString out;
    out.reserve(text.size());
    bool in_space = false;
    for (QChar c : text) {
        if (c == QLatin1Char('_') || is_py_space(c)) {
            if (!in_space) out += QLatin1Char(' ');
            in_space = true;
        } else {
            out += c;
            in_space = false;
        }
    }
    return py_strip(out);
}

}  // namespace quarlo::library

namespace quarlo {

using namespace library;

QString Track::ext() const { return split_name(path).ext.toLower(); }

QString Track::filename() const { return split_name(path).stem; }

QString Track::fmt() const {
    const QString e = ext();
    qsizetype i = 0;
    while (i < e.size() && e[i] == QLatin1Char('.')) ++i;
    const QString f = e.mid(i).toUpper();
    if (LOSSLESS().contains(e) || bitrate == 0) return f;
    return f + QLatin1Char(' ') + QString::number(bitrate);
}

bool Track::low_quality() const { return !LOSSLESS().contains(ext()) && bitrate > 0 && bitrate < LOW_KBPS; }

void Track::finalize() { finalize(reversed_tags()); }

void Track::finalize(const ReversedTags& registry, const QString& key) {
    const NameViews name_parts = split_name_views(path);
    const QString raw_name = name_parts.stem.toString();
    const QString fname = textutil::fix_visual(raw_name);
    const bool keyed = !key.isEmpty();
    const bool ours = source == QLatin1String("local") &&
                      (keyed ? registry.was_reversed_key(path, key) : registry.was_reversed(path));
    // A value without a Hebrew letter is shown as it is stored (orientation hands it back), so
    // it is read in place; any other goes to its own string.
    auto shown = [&](const QString& value, QString& made) -> const QString& {
        if (ours) {
            std::optional<QString> d =
                keyed ? registry.display_tag_key(path, key, value) : registry.display_tag(path, value);
            if (d && !d->isEmpty()) return made = std::move(*d);
        }
        if (!textutil::has_hebrew(value)) return value;
        return made = textutil::orient_like(value, fname);
    };
    QString made_title, made_artist, made_album;
    const QString& st = shown(title, made_title);
    const QString& sa = shown(artist, made_artist);
    const QString& salb = shown(album, made_album);

    textutil::NormBuffer abuf, tbuf;
    const QStringView a = textutil::normalize_to(sa, abuf), t = textutil::normalize_to(st, tbuf);
    const bool junk = junk_tags_of(st, sa, fname, t, a);
    junk_tags = junk;
    QString name;
    if (junk) {
        name = fname;
    } else if (!st.isEmpty()) {
        if (cp_length(a) >= 2 && !t.contains(a)) {
            // Built at its final size: most names are shown as built, and kept without spare room.
            name.reserve(sa.size() + 3 + st.size());
            name.append(sa).append(QLatin1String(" - ")).append(st);
        } else {
            name = st;
        }
    } else {
        name = fname;
    }
    display = textutil::clean_display(_underscores_to_spaces(name));
    // Kept for the life of a snapshot: no spare room. A name shared with a tag is left shared.
    if (display.isDetached()) display.squeeze();
    regular = textutil::is_regular(st, fname);
    quality = lossless_ext(name_parts.ext) ? 100000 : bitrate;
    // The search text joins the forms of artist, title, album, file name and stored name; the
    // first two are at hand, and the file name is mostly the stored name unchanged.
    name_key = textutil::normalize(raw_name);
    textutil::NormBuffer albuf, fbuf;
    const QStringView raw_form = *name_key;
    const QStringView f = fname == raw_name ? raw_form : textutil::normalize_to(fname, fbuf);
    hay = textutil::padded_join({a, t, textutil::normalize_to(salb, albuf), f, raw_form});
}

const TelegramPost& Track::tg_post() const {
    static const TelegramPost none;
    return tg ? *tg : none;
}

Track Track::copied() const {
    Track t = *this;
    t.name_key.reset();
    t.junk_tags.reset();
    if (tg && tg->date) t.tg = telegram_post({.msg = tg->msg, .chat = tg->chat, .group = tg->group});
    return t;
}

bool Track::operator==(const Track& o) const {
    return path == o.path && title == o.title && artist == o.artist && album == o.album && bpm == o.bpm &&
           key == o.key && playcount == o.playcount && bitrate == o.bitrate && in_traktor == o.in_traktor &&
           in_rekordbox == o.in_rekordbox && in_serato == o.in_serato && in_virtualdj == o.in_virtualdj &&
           regular == o.regular && source == o.source && tg_post().msg == o.tg_post().msg &&
           tg_post().chat == o.tg_post().chat && tg_post().group == o.tg_post().group && size == o.size &&
           added == o.added && genre == o.genre && tags == o.tags &&
           tag_hay == o.tag_hay && quality == o.quality && hay == o.hay && display == o.display;
}

}  // namespace quarlo
