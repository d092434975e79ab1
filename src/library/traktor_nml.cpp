#include "library/traktor_nml.h"

#include "library/utf8.h"
#include "library/winpath.h"
#include "library/xml_walk.h"
#include "text/keys.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <charconv>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

namespace quarlo::library {
namespace {

const QString SEP = QStringLiteral("/:");

// True when the file's bytes are meant as UTF-8: no UTF-16/32 byte order mark and no other
// encoding named in the XML declaration.
bool declared_utf8(const unsigned char* s, qsizetype n) {
    if (n >= 2 && ((s[0] == 0xFF && s[1] == 0xFE) || (s[0] == 0xFE && s[1] == 0xFF))) return false;
    if (n >= 4 && s[0] == 0 && s[1] == 0) return false;
    const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(s), std::min<qsizetype>(n, 200));
    static const QRegularExpression enc(QStringLiteral("^(?:\\xEF\\xBB\\xBF)?<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)"));
    const auto m = enc.match(QString::fromLatin1(head));
    if (!m.hasMatch()) return true;
    const QString name = m.captured(1).toLower();
    return name == QLatin1String("utf-8") || name == QLatin1String("utf8");
}

QString text_of(const pugi::xml_attribute& a) { return a ? QString::fromUtf8(a.value()) : QString(); }

std::string_view stripped(const char* s) {
    std::string_view v(s);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.front()))) v.remove_prefix(1);
    while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.remove_suffix(1);
    return v;
}

// An integer as the text writes it (blanks around it and a sign allowed); none otherwise.
std::optional<std::int64_t> parse_int(const char* s) {
    std::string_view v = stripped(s);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
    return out;
}

// A finite decimal number (blanks around it allowed); none otherwise.
std::optional<double> parse_number(const char* s) {
    std::string_view v = stripped(s);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (ec != std::errc() || end != v.data() + v.size() || v.empty() || !std::isfinite(out)) return std::nullopt;
    return out;
}

// The number of a text of ASCII digits alone; none for anything else (or too large a number).
std::optional<std::int64_t> parse_digits(const char* s) {
    if (!*s) return std::nullopt;
    for (const char* p = s; *p; ++p)
        if (*p < '0' || *p > '9') return std::nullopt;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(s, s + std::strlen(s), out);
    if (ec != std::errc()) return std::nullopt;
    return out;
}

// The first child of each kind an entry's reading needs, found in one pass.
struct EntryParts {
    pugi::xml_node location, album, info, tempo, musical_key;
};

EntryParts parts_of(const pugi::xml_node& entry) {
    EntryParts p;
    for (pugi::xml_node c = entry.first_child(); c; c = c.next_sibling()) {
        const char* n = c.name();
        pugi::xml_node* slot = nullptr;
        if (!std::strcmp(n, "LOCATION")) slot = &p.location;
        else if (!std::strcmp(n, "ALBUM")) slot = &p.album;
        else if (!std::strcmp(n, "INFO")) slot = &p.info;
        else if (!std::strcmp(n, "TEMPO")) slot = &p.tempo;
        else if (!std::strcmp(n, "MUSICAL_KEY")) slot = &p.musical_key;
        if (slot && !*slot) *slot = c;
    }
    return p;
}

// Albums, genres and other texts that many entries repeat are kept once.
class Interned {
public:
    QString operator()(const QString& s) {
        if (s.isEmpty()) return s;
        const auto it = seen_.constFind(s);
        if (it != seen_.constEnd()) return *it;
        seen_.insert(s);
        return s;
    }

private:
    QSet<QString> seen_;
};

Track read_entry(const pugi::xml_node& entry, const EntryParts& p, QString path, Interned& intern) {
    Track t{.path = std::move(path),
            .title = text_of(entry.attribute("TITLE")),
            .artist = text_of(entry.attribute("ARTIST")),
            .in_traktor = true};
    if (p.album) t.album = intern(text_of(p.album.attribute("TITLE")));
    const char* key_text = "";
    if (p.info) {
        for (pugi::xml_attribute a = p.info.first_attribute(); a; a = a.next_attribute()) {
            const char* n = a.name();
            if (!std::strcmp(n, "PLAYCOUNT")) {
                t.playcount = parse_int(a.value()).value_or(0);
            } else if (!std::strcmp(n, "BITRATE")) {
                if (const auto b = parse_digits(a.value())) t.bitrate = *b / 1000;
            } else if (!std::strcmp(n, "FILESIZE")) {
                // Kilobytes; a count whose bytes pass the 64-bit range is no real size.
                if (const auto s = parse_digits(a.value()); s && *s <= INT64_MAX / 1024) t.size = *s * 1024;
            } else if (!std::strcmp(n, "KEY")) {
                key_text = a.value();
            } else if (!std::strcmp(n, "GENRE")) {
                t.genre = intern(QString::fromUtf8(a.value()).trimmed());
            }
        }
    }
    if (p.tempo) t.bpm = parse_number(p.tempo.attribute("BPM").value()).value_or(0.0);
    if (p.musical_key) t.key = keys::traktor_key_name(text_of(p.musical_key.attribute("VALUE")));
    if (t.key.isEmpty() && *key_text) t.key = keys::normalize_key_text(QString::fromUtf8(key_text));
    return t;
}

void share_equal(QString& text, const QString& before) {
    if (text == before) text = before;
}

// t's texts equal to those of the record read before are that record's.
void share_texts(Track& t, const Track& before) {
    share_equal(t.path, before.path);
    share_equal(t.title, before.title);
    share_equal(t.artist, before.artist);
    share_equal(t.album, before.album);
    share_equal(t.key, before.key);
    share_equal(t.genre, before.genre);
}

// A location's text with its "." and ".." parts resolved below the drive's root: a file from
// outside may point anywhere by them. Plain locations, nearly all of them, are kept as written.
QString resolved(QString text) {
    for (qsizetype i = text.indexOf(QLatin1Char('.')); i >= 0; i = text.indexOf(QLatin1Char('.'), i + 1)) {
        const bool starts = i > 0 && winpath::is_sep(text[i - 1]);
        qsizetype end = i + 1;
        if (end < text.size() && text[end] == QLatin1Char('.')) ++end;
        if (starts && (end == text.size() || winpath::is_sep(text[end]))) return winpath::normalize(text);
    }
    return text;
}

// Parses `got` bytes of a buffer of pugixml's allocator, which the document then owns.
void parse_owned(void* buf, qint64 got, pugi::xml_document& doc) {
    const auto* bytes = static_cast<const unsigned char*>(buf);
    if (declared_utf8(bytes, got)) {
        if (const qsizetype bad = utf8::invalid_at(bytes, got); bad >= 0) {
            pugi::get_memory_deallocation_function()(buf);
            throw std::runtime_error("not well-formed (invalid UTF-8 at byte " + std::to_string(bad) + ")");
        }
    }
    const pugi::xml_parse_result r = doc.load_buffer_inplace_own(buf, size_t(got), pugi::parse_default, pugi::encoding_auto);
    if (!r) throw std::runtime_error(std::string("not well-formed (") + r.description() + " at byte " + std::to_string(r.offset) + ")");
    if (!doc.document_element()) throw std::runtime_error("not well-formed (no element)");
}

}  // namespace

void parse_nml_file(const QString& path, pugi::xml_document& doc) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    const qint64 size = f.size();
    // The buffer is handed to the parser, which frees it with the document.
    void* buf = pugi::get_memory_allocation_function()(size_t(std::max<qint64>(size, 1)));
    if (!buf) throw std::bad_alloc();
    qint64 got = 0;
    while (got < size) {
        const qint64 n = f.read(static_cast<char*>(buf) + got, size - got);
        if (n <= 0) {
            pugi::get_memory_deallocation_function()(buf);
            throw std::runtime_error("cannot read " + path.toStdString() + ": " + f.errorString().toStdString());
        }
        got += n;
    }
    parse_owned(buf, got, doc);
}

void parse_nml_bytes(const QByteArray& bytes, pugi::xml_document& doc) {
    void* buf = pugi::get_memory_allocation_function()(size_t(std::max<qsizetype>(bytes.size(), 1)));
    if (!buf) throw std::bad_alloc();
    if (!bytes.isEmpty()) std::memcpy(buf, bytes.constData(), size_t(bytes.size()));
    parse_owned(buf, bytes.size(), doc);
}

std::optional<QString> nml_volume_root(const QString& vol, const VolumeMap& labels) {
    if (vol.size() == 2 && vol[1] == QLatin1Char(':') && vol[0].unicode() < 0x80 && vol[0].isLetter()) return vol;
    const auto it = labels.labels.constFind(vol.toLower());
    if (vol.isEmpty() || it == labels.labels.constEnd()) return std::nullopt;
    return *it;
}

QString nml_location_text(const QString& drive, const QString& dir, const QString& file) {
    QString out;
    out.reserve(drive.size() + dir.size() + file.size() + 1);
    out += drive;
    // A drive followed directly by a name would be a path relative to that drive's current
    // folder; Traktor means the volume's root.
    if (!dir.startsWith(SEP) && !dir.startsWith(QLatin1Char('\\')) && !dir.startsWith(QLatin1Char('/')))
        out += QLatin1Char('\\');
    for (qsizetype i = 0; i < dir.size(); ++i) {
        if (dir[i] == QLatin1Char('/') && i + 1 < dir.size() && dir[i + 1] == QLatin1Char(':')) {
            out += QLatin1Char('\\');
            ++i;
        } else {
            out += dir[i];
        }
    }
    out += file;
    return out;
}

QString nml_native_path(const QString& drive, const QString& dir, const QString& file, const VolumeMap& labels) {
    return labels.to_native(resolved(nml_location_text(drive, dir, file)));
}

std::optional<QString> nml_key_to_path(const QString& key, const VolumeMap& labels) {
    const qsizetype i = key.indexOf(SEP);
    if (i < 0) return std::nullopt;
    const auto drive = nml_volume_root(key.left(i), labels);
    if (!drive) return std::nullopt;
    return labels.to_native(resolved(*drive + QLatin1Char('\\') + key.mid(i + 2).replace(SEP, QStringLiteral("\\"))));
}

TrackMap load_nml(const QString& nml_path) {
    pugi::xml_document doc;
    parse_nml_file(nml_path, doc);
    return load_nml(doc, drive_labels());
}

TrackMap load_nml(const pugi::xml_document& doc, const VolumeMap& labels, const TrackMap* previous) {
    TrackMap out;
    const pugi::xml_node coll = doc.document_element().child("COLLECTION");
    if (!coll) return out;
    if (const auto n = parse_digits(coll.attribute("ENTRIES").value())) out.reserve(std::size_t(std::min<std::int64_t>(*n, 1000000)));
    // Collections hold few volumes: the drive of the last one is kept.
    Interned intern;
    std::string last_volume;
    std::optional<QString> last_drive;
    bool have_last = false;
    for_each_descendant(coll, "ENTRY", [&](const pugi::xml_node& entry) {
        const EntryParts parts = parts_of(entry);
        if (!parts.location) return;
        const char* file = parts.location.attribute("FILE").value();
        if (!*file) return;
        const QString name = QString::fromUtf8(file);
        if (!song_file(name)) return;
        const char* volume = parts.location.attribute("VOLUME").value();
        if (!have_last || last_volume != volume) {
            last_volume = volume;
            last_drive = nml_volume_root(QString::fromUtf8(volume), labels);
            have_last = true;
        }
        if (!last_drive) return;
        QString path = nml_native_path(*last_drive, text_of(parts.location.attribute("DIR")), name, labels);
        QString key = path_key(path);
        Track t = read_entry(entry, parts, std::move(path), intern);
        if (const std::ptrdiff_t at = previous ? previous->place(key) : -1; at >= 0) {
            key = previous->key_at(std::size_t(at));
            share_texts(t, *previous->value_at(std::size_t(at)));
        }
        out.insert_or_assign(key, std::make_shared<const Track>(std::move(t)));
    });
    return out;
}

}  // namespace quarlo::library
