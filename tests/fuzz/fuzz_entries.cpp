#include "fuzz_entries.h"

#include "library/rekordbox_xml.h"
#include "library/serato_db.h"
#include "library/virtualdj_db.h"
#include "library/xml_stream.h"

#include <QBuffer>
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
        check_paths(virtualdj_db::read_database(in, volumes()));
    } catch (const XmlStreamError&) {
    }
    return 0;
}

int m3u(const std::uint8_t* data, std::size_t size) {
    (void)virtualdj_db::m3u_paths(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)),
                                  QStringLiteral("/fuzz/C/VirtualDJ/Playlists"), volumes());
    return 0;
}

}  // namespace quarlo::fuzz
