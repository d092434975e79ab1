#pragma once
// A DJ's library at full size for the benchmarks: 100,000 song names, half of them Hebrew, in
// folders below a home folder that stands for drive C:, Traktor's collection of them where
// Traktor keeps it, and the songs themselves as small real MP3 files with ID3 tags.
#include "library/audio_maker.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <random>
#include <vector>

namespace quarlo::bench {

struct WorldSong {
    QString folder;  // relative to the drive's root
    QString file;
    QString title;
    QString artist;
};

namespace world_words {
inline const char* const HEBREW[] = {"אהבה", "לילה", "חלום", "ירושלים", "שמחה", "נשמה", "מלכה", "אביב", "בית", "שיר",
                                     "דרך", "כוכב", "ירח", "חתונה", "גשם", "שמש", "אור", "רחוק", "ילדה", "איתך"};
inline const char* const LATIN[] = {"Love", "Night", "Dream", "Fire", "Dance", "Heart", "Summer", "Light", "Forever",
                                    "Gold", "Rain", "Paradise", "Sky", "Wild", "Home", "Original Mix", "Remix", "Vol 2"};
inline const char* const FOLDERS[] = {"Techno", "Afro House", "Mizrahi", "Hip Hop", "Trance", "Weddings", "Reggaeton",
                                      "Downloads", "Oldies", "Tech House"};

template <size_t N>
QString pick(const char* const (&words)[N], std::mt19937& rng, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QString::fromUtf8(words[rng() % N]);
    return out.join(QLatin1Char(' '));
}
}  // namespace world_words

inline std::vector<WorldSong> world_songs(int count) {
    using namespace world_words;
    std::mt19937 rng(7);
    std::vector<WorldSong> songs;
    songs.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        const bool hebrew = i % 2 == 0;
        WorldSong s;
        s.folder = QStringLiteral("Music/%1/%2").arg(QString::fromUtf8(FOLDERS[i % 10])).arg(i / 200);
        s.title = hebrew ? pick(HEBREW, rng, 2) : pick(LATIN, rng, 2);
        s.artist = hebrew ? pick(HEBREW, rng, 2) : pick(LATIN, rng, 1);
        s.file = s.artist + QStringLiteral(" - ") + s.title + QStringLiteral(" %1.mp3").arg(i);
        songs.push_back(std::move(s));
    }
    return songs;
}

inline QString world_path(const QString& home, const WorldSong& s) {
    return home + QLatin1Char('/') + s.folder + QLatin1Char('/') + s.file;
}

// Where Traktor keeps its collection below `home`, so that the library finds it the way the
// program does.
inline QString world_collection_path(const QString& home) {
    return home + QStringLiteral("/Documents/Native Instruments/Traktor 3.11.0/collection.nml");
}

// Entries as Traktor writes them, with the long audio fingerprint and cue points that make a
// real collection about 1.3 KB per song.
inline void write_world_collection(const QString& nml, const std::vector<WorldSong>& songs) {
    QDir().mkpath(nml.left(nml.lastIndexOf(QLatin1Char('/'))));
    QFile f(nml);
    f.open(QIODevice::WriteOnly);
    f.write("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><HEAD COMPANY=\"x\" "
            "PROGRAM=\"Traktor\"></HEAD>\n<COLLECTION ENTRIES=\"" +
            QByteArray::number(qulonglong(songs.size())) + "\">\n");
    const QByteArray audio_id(540, 'A');
    for (size_t i = 0; i < songs.size(); ++i) {
        const WorldSong& s = songs[i];
        const QString dir =
            QStringLiteral("/:") + QString(s.folder).replace(QLatin1Char('/'), QStringLiteral("/:")) + QStringLiteral("/:");
        QByteArray e;
        e += "<ENTRY MODIFIED_DATE=\"2024/5/1\" MODIFIED_TIME=\"1234\" AUDIO_ID=\"" + audio_id + "\" TITLE=\"" +
             s.title.toHtmlEscaped().toUtf8() + "\" ARTIST=\"" + s.artist.toHtmlEscaped().toUtf8() +
             "\"><LOCATION DIR=\"" + dir.toHtmlEscaped().toUtf8() + "\" FILE=\"" + s.file.toHtmlEscaped().toUtf8() +
             "\" VOLUME=\"C:\" VOLUMEID=\"a1b2c3\"></LOCATION>\n<ALBUM TRACK=\"1\" TITLE=\"Album\"></ALBUM>"
             "<MODIFICATION_INFO AUTHOR_TYPE=\"user\"></MODIFICATION_INFO>\n<INFO BITRATE=\"320000\" GENRE=\"House\" "
             "PLAYCOUNT=\"" + QByteArray::number(qulonglong(i % 13)) + "\" PLAYTIME=\"215\" PLAYTIME_FLOAT=\"214.987\" "
             "IMPORT_DATE=\"2023/1/1\" LAST_PLAYED=\"2024/4/1\" RELEASE_DATE=\"2020/1/1\" FLAGS=\"12\" "
             "FILESIZE=\"8400\"></INFO>\n<TEMPO BPM=\"124.000000\" BPM_QUALITY=\"100.000000\"></TEMPO>"
             "<LOUDNESS PEAK_DB=\"-0.5\" PERCEIVED_DB=\"0.2\" ANALYZED_DB=\"0.2\"></LOUDNESS><MUSICAL_KEY VALUE=\"" +
             QByteArray::number(qulonglong(i % 24)) + "\"></MUSICAL_KEY>\n";
        for (int c = 0; c < 3; ++c)
            e += "<CUE_V2 NAME=\"n.n.\" DISPL_ORDER=\"0\" TYPE=\"0\" START=\"" + QByteArray::number(c * 1000.5) +
                 "\" LEN=\"0.000000\" REPEATS=\"-1\" HOTCUE=\"" + QByteArray::number(c) + "\"></CUE_V2>\n";
        e += "</ENTRY>\n";
        f.write(e);
    }
    f.write("</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">"
            "<NODE TYPE=\"PLAYLIST\" NAME=\"Peak\"><PLAYLIST ENTRIES=\"1\" TYPE=\"LIST\"></PLAYLIST></NODE>"
            "</SUBNODES></NODE></PLAYLISTS></NML>\n");
}

// The songs as files a tag reader accepts: a few frames of a low-bitrate MP3 (about 1.3 KB of
// sound) behind an ID3v2 tag with the song's title, artist, album, tempo, key and genre, every
// other file as version 3 and as version 4.
inline void write_world_files(const QString& home, const std::vector<WorldSong>& songs) {
    QString made_folder;
    for (size_t i = 0; i < songs.size(); ++i) {
        const WorldSong& s = songs[i];
        if (s.folder != made_folder) {
            QDir().mkpath(home + QLatin1Char('/') + s.folder);
            made_folder = s.folder;
        }
        const QString path = world_path(home, s);
        test::audio::write_mp3(path, 32);
        test::audio::tag_id3(path,
                             {{QStringLiteral("TIT2"), {s.title}},
                              {QStringLiteral("TPE1"), {s.artist}},
                              {QStringLiteral("TALB"), {QStringLiteral("Album")}},
                              {QStringLiteral("TBPM"), {QStringLiteral("124")}},
                              {QStringLiteral("TKEY"), {QStringLiteral("8A")}},
                              {QStringLiteral("TCON"), {QStringLiteral("House")}}},
                             i % 2 ? 3 : 4);
    }
}

}  // namespace quarlo::bench
