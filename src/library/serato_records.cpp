// Serato's tagged-record files: the record layout, the field decoders, drive-relative paths, the
// song database and the crates.
#include "library/serato_db.h"
#include "library/serato_private.h"

#include "library/winpath.h"
#include "text/keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <string>

namespace quarlo::serato_db {

using namespace library;

namespace {

std::uint32_t be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(u[0]) << 24) | (std::uint32_t(u[1]) << 16) | (std::uint32_t(u[2]) << 8) | std::uint32_t(u[3]);
}

// The drive of Windows text with backslashes, followed by one.
QString root_of_drive(QStringView drive) {
    QString d = drive.toString();
    d.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return d + QLatin1Char('\\');
}

}  // namespace

void Records::iterator::read() {
    // Offsets and lengths in 64 bits: a length near 4 GiB cannot wrap around.
    const std::uint64_t n = std::uint64_t(bytes_.size());
    done_ = true;
    if (at_ + 8 > n) return;
    const char* p = bytes_.data() + at_;
    const std::uint64_t len = be32(p + 4);
    if (at_ + 8 + len > n) return;
    std::memcpy(current_.tag, p, 4);
    current_.payload = bytes_.sliced(qsizetype(at_ + 8), qsizetype(len));
    next_ = at_ + 8 + len;
    done_ = false;
}

std::optional<QByteArrayView> Fields::get(std::uint32_t number) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->first == number) return it->second;
    return std::nullopt;
}

Fields fields(QByteArrayView payload) {
    Fields f;
    const std::uint64_t n = std::uint64_t(payload.size());
    std::uint64_t at = 0;
    while (at + 8 <= n) {
        const std::uint32_t number = be32(payload.data() + at);
        const std::uint64_t len = be32(payload.data() + at + 4);
        const std::uint64_t end = std::min(n, at + 8 + len);
        f.items_.emplace_back(number, payload.sliced(qsizetype(at + 8), qsizetype(end - at - 8)));
        at += 8 + len;
    }
    return f;
}

QString _text(QByteArrayView v) {
    const qsizetype units = v.size() / 2;
    QString out(units + (v.size() % 2), Qt::Uninitialized);
    QChar* o = out.data();
    qsizetype w = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(v.data());
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = char16_t((b[2 * i] << 8) | b[2 * i + 1]);
        if (u == 0) continue;
        if (QChar::isHighSurrogate(u)) {
            const char16_t next = i + 1 < units ? char16_t((b[2 * i + 2] << 8) | b[2 * i + 3]) : 0;
            if (QChar::isLowSurrogate(next)) {
                o[w++] = QChar(u);
                o[w++] = QChar(next);
                ++i;
            } else {
                o[w++] = QChar(QChar::ReplacementCharacter);
            }
        } else if (QChar::isLowSurrogate(u)) {
            o[w++] = QChar(QChar::ReplacementCharacter);
        } else {
            o[w++] = QChar(u);
        }
    }
    if (v.size() % 2) o[w++] = QChar(QChar::ReplacementCharacter);
    out.truncate(w);
    return out.trimmed();
}

double _float(QStringView s) {
    const bool has_point = s.contains(QLatin1Char('.'));
    std::string kept;
    kept.reserve(std::size_t(s.size()));
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || u == '.') kept += char(u);
        else if (u == ',' && !has_point) kept += '.';
    }
    if (kept.empty()) return 0.0;
    return parse_decimal(kept).value_or(0.0);
}

std::uint64_t _uint(QByteArrayView v) {
    std::uint64_t out = 0;
    const auto* b = reinterpret_cast<const unsigned char*>(v.data());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (out >> 56) return UINT64_MAX;  // one more byte would not fit
        out = (out << 8) | b[i];
    }
    return out;
}

QByteArray _read(const QString& path) {
    QFile f(path);
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return {};
    return bytes;
}

QString drive_root(const QString& serato_dir) {
    // Windows text (and Windows' own paths) carries its drive.
    if (const winpath::Split s = winpath::split_drive(serato_dir); !s.drive.isEmpty()) return root_of_drive(s.drive);
    const QString absolute = QFileInfo(serato_dir).absoluteFilePath();
    if (const std::optional<QString> text = windows_text(volume_roots(), absolute))
        return root_of_drive(winpath::split_drive(*text).drive);
    return QStringLiteral("\\");
}

std::optional<QString> to_path(QStringView rel, const QString& root) {
    while (!rel.isEmpty() && winpath::is_sep(rel.front())) rel = rel.mid(1);
    if (rel.isEmpty()) return std::nullopt;
    return winpath::normalize(winpath::join(root, rel));
}

namespace {

// The song of one otrk record, when it names a song file.
void add_song(const Record& r, const QString& root, const VolumeMap& volumes, TrackMap& out) {
    QByteArrayView pfil, tsng, tart, talb, tgen, tbpm, tkey, tbit, ufsb;
    for (const Record& f : records(r.payload)) {
        if (f.is("pfil")) pfil = f.payload;
        else if (f.is("tsng")) tsng = f.payload;
        else if (f.is("tart")) tart = f.payload;
        else if (f.is("talb")) talb = f.payload;
        else if (f.is("tgen")) tgen = f.payload;
        else if (f.is("tbpm")) tbpm = f.payload;
        else if (f.is("tkey")) tkey = f.payload;
        else if (f.is("tbit")) tbit = f.payload;
        else if (f.is("ufsb")) ufsb = f.payload;
    }
    const std::optional<QString> p = to_path(_text(pfil), root);
    if (!p || !song_file(*p)) return;
    QString path = volumes.to_native(*p);
    CollectionTrack t{.path = path, .title = _text(tsng), .artist = _text(tart), .album = _text(talb)};
    const double bpm = round2(_float(_text(tbpm)));
    t.bpm = bpm > 999 ? 0.0 : bpm;  // no music is that fast: a misread field
    t.key = keys::normalize_key_text(_text(tkey));
    const double kbps = std::trunc(_float(_text(tbit)));
    t.bitrate = kbps > 0 && kbps < 5000 ? std::int64_t(kbps) : 0;
    t.size = std::int64_t(std::min<std::uint64_t>(_uint(ufsb), INT64_MAX));
    t.genre = _text(tgen);
    out.insert_or_assign(path_key(path), std::make_shared<const CollectionTrack>(std::move(t)));
}

// A file of records whose bytes are handed over in pieces; each whole top-level record is read
// while its bytes are fresh, so a large file never sits in memory at once.
template <class OnRecord>
struct RecordStream {
    std::string buf;
    qsizetype intact = 0;  // bytes of the whole records read so far
    qsizetype total = 0;

    // Appends bytes and reads the records they complete.
    void feed(const char* data, qsizetype n, OnRecord& on_record) {
        buf.append(data, std::size_t(n));
        total += n;
        std::size_t at = 0;
        while (at + 8 <= buf.size()) {
            const std::uint64_t len = be32(buf.data() + at + 4);
            if (at + 8 + len > buf.size()) break;
            Record r;
            std::memcpy(r.tag, buf.data() + at, 4);
            r.payload = QByteArrayView(buf.data() + at + 8, qsizetype(len));
            on_record(r);
            at += 8 + len;
        }
        buf.erase(0, at);
        intact += qsizetype(at);
    }
};

}  // namespace

TrackMap database_songs(QByteArrayView bytes, const QString& root, const VolumeMap& volumes) {
    TrackMap out;
    out.reserve(std::size_t(std::min<qsizetype>(bytes.size() / 400, 2'000'000)));  // a song takes 400 bytes or more
    for (const Record& r : records(bytes))
        if (r.is("otrk")) add_song(r, root, volumes, out);
    return out;
}

qsizetype intact_length(QByteArrayView bytes) {
    qsizetype end = 0;
    for (const Record& r : records(bytes)) end = qsizetype(r.payload.data() - bytes.data()) + r.payload.size();
    return end;
}

void warn_if_cut(const QString& path, QByteArrayView bytes, qsizetype items, const char* what) {
    warn_if_cut(path, intact_length(bytes), bytes.size(), items, what);
}

void warn_if_cut(const QString& path, qsizetype whole, qsizetype size, qsizetype items, const char* what) {
    if (whole >= size) return;
    qCWarning(lcSerato, "Serato file %s is damaged at byte %lld of %lld: read %lld %s before it", qUtf8Printable(path),
              static_cast<long long>(whole), static_cast<long long>(size), static_cast<long long>(items), what);
}

TrackMap read_database(const QString& serato_dir) {
    const QString path = join_path(serato_dir, QStringLiteral("database V2"));
    QFile f(path);
    if (QFileInfo(path).isDir() || !f.open(QIODevice::ReadOnly)) return {};
    const QString root = drive_root(serato_dir);
    const VolumeMap volumes = volume_roots();
    TrackMap songs;
    songs.reserve(std::size_t(std::min<qint64>(f.size() / 400, 2'000'000)));  // a song takes 400 bytes or more
    auto on_record = [&](const Record& r) {
        if (r.is("otrk")) add_song(r, root, volumes, songs);
    };
    RecordStream<decltype(on_record)> stream;
    // Blocks small enough to stay in the processor's cache between the read and the parse.
    constexpr qint64 BLOCK = 1 << 20;
    std::unique_ptr<char[]> block(new char[BLOCK]);
    for (;;) {
        const qint64 n = f.read(block.get(), BLOCK);
        if (n < 0) return {};  // unreadable: as if there were no file
        if (n == 0) break;
        stream.feed(block.get(), n, on_record);
    }
    if (stream.intact < stream.total)
        warn_if_cut(path, stream.intact, stream.total, qsizetype(songs.size()), "songs");
    return songs;
}

QString crate_name(const QString& file_name) {
    const qsizetype dot = file_name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? file_name.left(dot) : file_name;
    const qsizetype cut = stem.lastIndexOf(QLatin1String("%%"));
    return (cut < 0 ? stem : stem.mid(cut + 2)).trimmed();
}

QStringList crate_songs(QByteArrayView bytes, const QString& root, const VolumeMap& volumes) {
    QStringList paths;
    for (const Record& r : records(bytes)) {
        if (!r.is("otrk")) continue;
        for (const Record& f : records(r.payload)) {
            if (!f.is("ptrk")) continue;
            if (const std::optional<QString> p = to_path(_text(f.payload), root)) paths << volumes.to_native(*p);
        }
    }
    return paths;
}

PlaylistMap read_crates(const QString& serato_dir) {
    PlaylistMap out;
    const QString root = drive_root(serato_dir);
    const VolumeMap volumes = volume_roots();
    for (const ListedFile& f : list_matching(join_path(serato_dir, QStringLiteral("Subcrates")), u"*.crate")) {
        const QString name = crate_name(QFileInfo(f.path).fileName());
        if (name.isEmpty()) continue;
        const QByteArray bytes = _read(f.path);
        const QStringList songs = crate_songs(bytes, root, volumes);
        warn_if_cut(f.path, bytes, songs.size(), "songs");
        for (const QString& p : songs) {
            QStringList& names = out[path_key(p)];
            if (!names.contains(name)) names << name;
        }
    }
    return out;
}

}  // namespace quarlo::serato_db
