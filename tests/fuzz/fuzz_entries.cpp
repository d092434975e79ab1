#include "fuzz_entries.h"

#include "djsets/tracklist.h"
#include "hebrew/errors.h"
#include "hebrew/file_io.h"
#include "hebrew/fingerprint.h"
#include "hebrew/nml_patch.h"
#include "hebrew/riff_info.h"
#include "library/rekordbox_xml.h"
#include "library/serato_db.h"
#include "library/style_tags.h"
#include "library/traktor_nml.h"
#include "library/virtualdj_db.h"
#include "library/xml_stream.h"
#include "online/wiki_tracklist.h"
#include "server/mailbox.h"
#include "server/server.h"
#include "server/updater.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_client.h"
#include "telegram/tg_download_names.h"
#include "telegram/tg_media.h"
#include "util/json_parse.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <pugixml.hpp>
#include <stdexcept>

namespace quarlo::fuzz {

using namespace library;

namespace {

// Two drives at fixed places: the parsers never touch a file, so they need not exist.
const VolumeMap& volumes() {
    static const VolumeMap v = [] {
        VolumeMap m;
        m.roots.insert(QStringLiteral("C:"), QStringLiteral("/fuzz/C/"));
        m.roots.insert(QStringLiteral("D:"), QStringLiteral("/fuzz/D/"));
        return m;
    }();
    return v;
}

QByteArrayView view(const std::uint8_t* data, std::size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Every path a reader gives back is a path of this computer or Windows text without a drive here.
void check_paths(const TrackMap& songs) {
    for (const auto& [key, t] : songs)
        if (key != path_key(t->path)) throw std::logic_error("a song kept under another path's key");
}

// A control character in an XML value reads as a space: no text of a song read from one holds it
// (a tab or a line end only where a reference wrote it). A Rekordbox location is percent-decoded
// after that, so its path is left out there.
void check_no_controls(const TrackMap& songs, bool paths = true) {
    for (const auto& [key, t] : songs)
        for (const QString* text : {&t->path, &t->title, &t->artist, &t->album, &t->key, &t->genre}) {
            if (text == &t->path && !paths) continue;
            for (const QChar c : *text)
                if (c.unicode() < 0x20 && c != QLatin1Char('\t') && c != QLatin1Char('\n') && c != QLatin1Char('\r'))
                    throw std::logic_error("a control character in a song's text: " + text->toStdString());
        }
}

// A path that cannot climb out of its drive: no ".." part is left in it.
void check_no_climb(const QString& path) {
    for (const QString& part : QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/')))
        if (part == QLatin1String("..")) throw std::logic_error("a path leaves its drive: " + path.toStdString());
}

QString utf8(const std::uint8_t* data, std::size_t size) { return QString::fromUtf8(view(data, size)); }

QByteArray bytes_of(const std::uint8_t* data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// The fuzzed bytes as a file with this extension, in a folder of this process (the tag readers
// work on files).
QString as_file(const std::uint8_t* data, std::size_t size, const char* ext) {
    static const auto dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->path() + QStringLiteral("/song") + QString::fromLatin1(ext);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes_of(data, size)) != qint64(size))
        throw std::runtime_error("cannot write the fuzz file");
    return path;
}

int fingerprint(const std::uint8_t* data, std::size_t size, const char* ext) {
    try {
        (void)hebtag::_audio_sig(as_file(data, size, ext), QString::fromLatin1(ext));
    } catch (const hebtag::FileError&) {
    } catch (const hebtag::TagError&) {
    }
    return 0;
}

// What the update offer and the download read of a release record.
void read_record(const server::Json& rel) {
    if (rel.is_object())
        if (const auto url = rel.find("url"); url != rel.end() && url->is_string())
            (void)updater::url_ok(QString::fromStdString(url->get<std::string>()));
    try {
        const QString version = updater::record_version(rel);
        const qint64 size = updater::record_size(rel);
        if (server::version_ok(version)) {
            const QString name = updater::installer_name(version);
            if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
                throw std::logic_error("an installer name that is a path: " + name.toStdString());
        }
        (void)updater::statement(version, QString(64, QLatin1Char('0')), size);
        (void)updater::signature_ok(rel, QByteArray("package"));
    } catch (const std::invalid_argument&) {
        // A record without a version or a size: refused, as it should be.
    }
}

}  // namespace

int serato_records(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView b = view(data, size);
    std::size_t seen = 0;
    for (const serato_db::Record& r : serato_db::records(b)) {
        seen += 8 + std::size_t(r.payload.size());
        if (seen > size) throw std::logic_error("records past the end");
        for (const serato_db::Record& inner : serato_db::records(r.payload)) (void)inner.tag_text();
        const serato_db::Fields f = serato_db::fields(r.payload);
        (void)serato_db::_text(f.value(2));
        (void)serato_db::_uint(f.value(28));
    }
    (void)serato_db::_float(serato_db::_text(b));
    return 0;
}

int serato_database(const std::uint8_t* data, std::size_t size) {
    check_paths(serato_db::database_songs(view(data, size), QStringLiteral("C:\\"), volumes()));
    return 0;
}

int serato_crate(const std::uint8_t* data, std::size_t size) {
    (void)serato_db::crate_songs(view(data, size), QStringLiteral("D:\\"), volumes());
    (void)serato_db::crate_name(QString::fromUtf8(view(data, size)));
    return 0;
}

int serato_session(const std::uint8_t* data, std::size_t size) {
    const serato_db::Plays plays = serato_db::session_plays(view(data, size), volumes());
    for (std::size_t i = 1; i < plays.size(); ++i)
        if (plays[i].start < plays[i - 1].start) throw std::logic_error("plays out of order");
    (void)serato_db::decks_of_session(view(data, size), volumes());
    return 0;
}

int rekordbox_xml(const std::uint8_t* data, std::size_t size) {
    try {
        const CollectionData d = rekordbox_xml::read(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                                     QStringLiteral("fuzz.xml"), rekordbox_xml::Network::dropped, volumes());
        check_paths(d.songs);
        check_no_controls(d.songs, false);
    } catch (const std::runtime_error&) {
        // Not well-formed: refused, as the reader should.
    }
    return 0;
}

int virtualdj_database(const std::uint8_t* data, std::size_t size) {
    QBuffer in;
    in.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    in.open(QIODevice::ReadOnly);
    try {
        const TrackMap songs = virtualdj_db::read_database(in, volumes());
        check_paths(songs);
        check_no_controls(songs);
    } catch (const XmlStreamError&) {
    }
    return 0;
}

int m3u(const std::uint8_t* data, std::size_t size) {
    (void)virtualdj_db::m3u_paths(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                  QStringLiteral("/fuzz/C/VirtualDJ/Playlists"), volumes());
    return 0;
}


int traktor_nml(const std::uint8_t* data, std::size_t size) {
    QBuffer in;
    in.setData(reinterpret_cast<const char*>(data), qsizetype(size));
    in.open(QIODevice::ReadOnly);
    NmlRead read;
    try {
        read = read_nml(in, volumes(), nullptr, true);
    } catch (const std::runtime_error&) {
        return 0;  // not well-formed: refused
    }
    check_paths(read.songs);
    check_no_controls(read.songs);
    for (const auto& [key, t] : read.songs) {
        check_no_climb(t->path);
        if (!song_file(t->path)) throw std::logic_error("a song that is no song file: " + t->path.toStdString());
    }
    // The playlists' part of a file the stream took is a document of its own, which the
    // stricter document parser may still refuse (the reload then keeps no playlists).
    pugi::xml_document doc;
    try {
        parse_nml_bytes(read.playlists, doc);
    } catch (const std::runtime_error&) {
        return 0;
    }
    for (const auto& [key, names] : load_playlists(doc, volumes())) (void)names;
    return 0;
}

int nml_patch(const std::uint8_t* data, std::size_t size) {
    // Queued names for two songs the seeds hold, so that mutations reach the rewriting.
    static const hebtag::QueueMap queue = [] {
        hebtag::QueueMap q;
        for (const char* file : {"a.mp3", "b.mp3"}) {
            const QString path = nml_native_path(QStringLiteral("C:"), QStringLiteral("/:Music/:"), QString::fromLatin1(file), volumes());
            q.insert_or_assign(path_key(path), hebtag::QueueEntry{path, QStringLiteral("שם & \"x\""), QStringLiteral("אמן\t<b>"),
                                                                  QStringLiteral("אלבום")});
        }
        return q;
    }();
    const QByteArray nml = bytes_of(data, size);
    const hebtag::NmlPlan plan = hebtag::_plan_patch(nml, queue, volumes());
    qsizetype end = 0;
    for (const hebtag::NmlEdit& e : plan.edits) {
        if (e.at < end || e.len < 0 || e.at + e.len > nml.size()) throw std::logic_error("edits out of order or past the end");
        end = e.at + e.len;
    }
    (void)hebtag::_xml_text(nml.constData(), nml.size());
    (void)hebtag::_set_attr(nml, "TITLE", utf8(data, size));
    return 0;
}

int riff_info(const std::uint8_t* data, std::size_t size) {
    const QString path = as_file(data, size, ".wav");
    (void)hebtag::read_riff_info(path);
    try {
        hebtag::io::InFile f(path);
        (void)hebtag::_riff_chunks(f);
        (void)hebtag::_audio_sig(path, QStringLiteral(".wav"));
        hebtag::write_riff_info(path, {QStringLiteral("שיר"), QStringLiteral("Artist"), QString()});
        (void)hebtag::read_riff_info(path);
    } catch (const hebtag::FileError&) {
    }
    const QByteArray raw = bytes_of(data, size);
    for (const hebtag::InfoItem& item : hebtag::_info_items(raw)) (void)hebtag::_info_text(item.raw);
    (void)hebtag::_cp1255(raw);
    return 0;
}

int fingerprint_mp3(const std::uint8_t* data, std::size_t size) { return fingerprint(data, size, ".mp3"); }
int fingerprint_flac(const std::uint8_t* data, std::size_t size) { return fingerprint(data, size, ".flac"); }
int fingerprint_mp4(const std::uint8_t* data, std::size_t size) { return fingerprint(data, size, ".m4a"); }

int djset_tracklist(const std::uint8_t* data, std::size_t size) {
    const QString text = utf8(data, size);
    for (const QString& line : djsets::parse_tracklist(text)) (void)djsets::split_line(line);
    for (const QString& line : text.split(QLatin1Char('\n'))) (void)djsets::_clean_line(line);
    return 0;
}

int wiki_tracklist(const std::uint8_t* data, std::size_t size) {
    (void)world::parse_tracklist(utf8(data, size));
    return 0;
}

int server_reply(const std::uint8_t* data, std::size_t size) {
    server::Json reply;
    try {
        reply = server::_reply_value(bytes_of(data, size));
    } catch (const ServerError&) {
        return 0;  // logged as a malformed reply
    }
    if (reply.is_object())
        if (const auto d = reply.find("description"); d != reply.end() && d->is_string())
            (void)report::parse_switches(QString::fromStdString(d->get<std::string>()));
    const server::Json result = server::_check_result(reply, QStringLiteral("1.0.0"));
    if (!result["latest"].is_null()) read_record(result["latest"]);
    return 0;
}

int update_record(const std::uint8_t* data, std::size_t size) {
    const server::Json rel = json_parse::bounded_or_discarded<server::Json>(data, data + size);
    if (!rel.is_discarded()) read_record(rel);
    return 0;
}

int tdlib_message(const std::uint8_t* data, std::size_t size) {
    const telegram::Json m = telegram::parse_answer(bytes_of(data, size));
    if (m.is_discarded()) return 0;
    const std::optional<telegram::Media> media = telegram::media_of(m);
    const std::optional<TgRow> row = TelegramSource::_row_of(-1001234567890, m);
    if (!row) return 0;
    const QString name = telegram::download_names::safe_name(row->name, row->msg, media ? media->mime : QString());
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == QLatin1String("..") ||
        name.startsWith(QLatin1Char('.')))
        throw std::logic_error("a download name that is no plain file name: " + name.toStdString());
    return 0;
}

}  // namespace quarlo::fuzz
