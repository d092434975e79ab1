/*
 * Feeds Rekordbox XML exports to the reader and checks what comes out: songs keyed by path_key,
 * the playlist names each path stands in, and history sets in play order. Small documents go to
 * read as bytes, while files in the temporary folder go to load, which can work in one pass or in
 * two halves that must give the same result. Damage must end in an exception, whereas stray
 * control characters become spaces and one warning. The last tests cover which export find_xml
 * picks and how is_rekordbox_xml knows one.
 */
#include "library/collections_fixture.h"
#include "library/rekordbox_xml.h"

#include "core/settings.h"
#include "text/keys.h"

#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;
using djfiles::RbTrack;
using djfiles::rb_folder;
using djfiles::rb_list;

class RekordboxXml : public CollectionsTest {
public:
    // The part after the drive goes in as given, so a caller writes it percent-encoded here and
    // plain in native: loc("Music/only%20listed.mp3") and native("Music/only listed.mp3") name the
    // same file.
    QString loc(const QString& rel) const { return "file://localhost/C:/" + rel; }
    QString native(const QString& rel) const { return c + rel; }
    // Looks a song up by its path_key, so letter case makes no difference. A path that is not
    // there gives a null pointer, which is why tests assert the result before they read fields
    // from it.
    CollectionPtr song(const CollectionData& d, const QString& rel) const {
        const CollectionPtr* t = d.songs.find(path_key(native(rel)));
        return t ? *t : nullptr;
    }
};

// About fifteen songs, with playlists of every kind and history folders.
QByteArray sample_export(const RekordboxXml& t) {
    std::vector<RbTrack> tracks;
    // QString::arg fills the lowest-numbered marker. In this pattern %20 counts as marker 20 and
    // %2 as marker 2, so only %2 is replaced, and the encoded spaces survive: i = 3 gives
    // song%201%203.mp3, which decodes to "song 1 3.mp3". A %1 in place of %2 would break nothing
    // here, but a second arg call would eat the %20s.
    for (int i = 1; i <= 12; ++i)
        tracks.push_back({.id = QString::number(i), .location = t.loc(QString("Music/song%201%20%2.mp3").arg(i)),
                          .name = QString(" Song %1 ").arg(i), .artist = "Artist", .genre = "House "});
    // The index is one less than the TrackID, so tracks[0] is id 1. The record with id 14 below
    // takes over its path, so these three values never reach the loaded song.
    tracks[0].bpm = "127.996";
    tracks[0].plays = "3.7";
    tracks[0].bitrate = "320.9";
    tracks[1].bpm = "";
    tracks[1].tonality = "";
    // Bit rates are tried at both ends: 5000 and -1 must read as 0, while 4999 is kept.
    tracks[1].bitrate = "5000";
    tracks[1].plays = "many";
    tracks[2].bitrate = "4999";
    tracks[3].bitrate = "-1";
    tracks[4].tonality = "8A";
    // This path has no drive letter, so the record gives no song, and list entries with key 13
    // lead nowhere.
    tracks.push_back({.id = "13", .location = "file://localhost/Users/x/mac.mp3", .name = "Not here"});
    // Apart from letter case this is the path of id 1, so both records share one path_key and the
    // later one wins.
    tracks.push_back({.id = "14", .location = t.loc("Music/SONG%201%201.mp3"), .name = "Same path later"});
    // The escapes are the UTF-8 bytes of the Hebrew name, so the reader has to decode them as
    // UTF-8 to find the right path.
    tracks.push_back({.id = "15", .location = t.loc("Music/%D7%A9%D7%99%D7%A8.mp3"), .name = QString::fromUtf8("שיר")});
    // The third argument is the KeyType: "1" means the keys are locations, an empty one is read as
    // locations too, and a list without the attribute goes by TrackID. The history folder is
    // written in capitals with spaces around it, and must still be recognised.
    const QString lists =
        rb_list("Warm Up", {"2", "3", "2", "13"}) +                                             // by TrackID
        rb_list("By place", {t.loc("Music/song%201%203.mp3"), t.loc("Music/only%20listed.mp3")}, "1") +
        rb_list("Empty key type", {t.loc("Music/song%201%204.mp3")}, QString()) +
        rb_list("No key type", {"4"}, std::nullopt) +
        rb_list("", {"5"}) +
        rb_list("History", {"6"}) +  // a playlist of that name is ordinary
        rb_folder("Sets", rb_list("Warm Up", {"5"}) + rb_folder("Deeper", rb_list("Deep", {"7"}))) +
        rb_folder(" HISTORY ", rb_list("2024-05-17", {"8", "9", "8"}) + rb_list("nothing", {"99", "13"}) +
                                   rb_folder("Older", rb_list("", {"10"})));
    return djfiles::rb_export(tracks, lists);
}

TEST_F(RekordboxXml, ReadsSongsPlaylistsAndHistory) {
    const QString path = in_tmp("rekordbox.xml");
    djfiles::write_file(path, sample_export(*this));
    LogCapture log;
    const CollectionData d = rekordbox_xml::load(path);

    // 12 numbered records and 3 more make 15; id 13 falls away and id 14 shares a key with id 1,
    // which leaves 13.
    EXPECT_EQ(d.songs.size(), 13u);  // 15 entries, one without a drive, two on one path
    const CollectionPtr first = song(d, "Music/song 1 1.mp3");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, native("Music/SONG 1 1.mp3"));  // the later entry of that path
    EXPECT_EQ(first->title, "Same path later");
    const CollectionPtr two = song(d, "Music/song 1 2.mp3");
    ASSERT_TRUE(two);
    // The export holds " Song 2 " and "House ", so names and genres lose the blanks around them.
    EXPECT_EQ(two->title, "Song 2");
    EXPECT_EQ(two->artist, "Artist");
    EXPECT_EQ(two->genre, "House");
    // An empty BPM, a bit rate of 5000 and a play count of "many" all read as 0 and do not cost
    // the song its place.
    EXPECT_EQ(two->bpm, 0.0);
    EXPECT_EQ(two->key, "");
    EXPECT_EQ(two->bitrate, 0);
    EXPECT_EQ(two->playcount, 0);
    // No record here sets a size, so 1000 comes from the defaults of the export builder.
    EXPECT_EQ(two->size, 1000);
    EXPECT_EQ(song(d, "Music/song 1 3.mp3")->bitrate, 4999);
    EXPECT_EQ(song(d, "Music/song 1 4.mp3")->bitrate, 0);
    EXPECT_EQ(song(d, "Music/song 1 5.mp3")->key, "Am");
    // Song 6 keeps the builder's default key, which has to come out as the same text as 8A, the
    // key given to song 5.
    EXPECT_EQ(song(d, "Music/song 1 6.mp3")->key, keys::normalize_key_text("8A"));
    EXPECT_TRUE(song(d, QString::fromUtf8("Music/שיר.mp3")));

    // The first entry's own numbers, before the later entry replaced it, are seen through the
    // table below.
    const auto lists_of = [&](const QString& rel) {
        // The table holds paths, not songs, so it can be asked about a file the collection lacks.
        // A path in no list has no entry at all, which is turned into an empty list here.
        const QStringList* names = d.playlists.find(path_key(native(rel)));
        return names ? *names : QStringList();
    };
    // The list names id 2 twice, and the name is added once for each entry; repeats are not folded
    // together.
    EXPECT_EQ(lists_of("Music/song 1 2.mp3"), QStringList({"Warm Up", "Warm Up"}));
    EXPECT_EQ(lists_of("Music/song 1 3.mp3"), QStringList({"Warm Up", "By place"}));
    EXPECT_EQ(lists_of("Music/only listed.mp3"), QStringList({"By place"}));  // not in the collection
    EXPECT_EQ(lists_of("Music/song 1 4.mp3"), QStringList({"Empty key type", "No key type"}));
    EXPECT_EQ(lists_of("Music/song 1 5.mp3"), QStringList({"Warm Up"}));  // the unnamed list adds nothing
    EXPECT_EQ(lists_of("Music/song 1 6.mp3"), QStringList({"History"}));
    // Only the name of the list itself is kept, without the folders above it, so this is "Deep"
    // and not "Sets/Deeper/Deep".
    EXPECT_EQ(lists_of("Music/song 1 7.mp3"), QStringList({"Deep"}));
    // Song 8 stands only under the history folder, and history sets do not count as playlists.
    EXPECT_TRUE(lists_of("Music/song 1 8.mp3").isEmpty());

    // Three lists lie under the history folder, but the one called "nothing" holds only ids 99 and
    // 13, which lead to no song, so it is left out.
    ASSERT_EQ(d.history.size(), 2u);
    EXPECT_EQ(d.history[0].name, "2024-05-17");
    // Play order and repeats are kept, so a song played twice appears twice.
    EXPECT_EQ(d.history[0].paths, QStringList({native("Music/song 1 8.mp3"), native("Music/song 1 9.mp3"),
                                               native("Music/song 1 8.mp3")}));
    // An unnamed history set is kept, unlike an unnamed playlist, and sets in nested folders are
    // found too.
    EXPECT_EQ(d.history[1].name, "");
    EXPECT_EQ(d.history[1].paths, QStringList({native("Music/song 1 10.mp3")}));
    // The 7 counts paths and not list entries: songs 2 to 7 and the file that is only listed.
    EXPECT_EQ(log.count("Rekordbox XML rekordbox.xml: 13 songs, 7 in playlists, 2 history sets", "INFO"), 1);
}

TEST_F(RekordboxXml, NumbersOfOneEntry) {
    const QString x = R"(<DJ_PLAYLISTS><COLLECTION>
        <TRACK TrackID="1" Location="file://localhost/C:/a.mp3" AverageBpm="127.996" PlayCount="3.7" BitRate="320.9"/>
        <TRACK TrackID="2" Location="file://localhost/C:/b.mp3" BitRate="0" Size="abc"/>
        </COLLECTION></DJ_PLAYLISTS>)";
    const CollectionData d = rekordbox_xml::read(x.toUtf8(), "x.xml");
    const CollectionPtr a = *d.songs.find(path_key(native("a.mp3")));
    // The BPM is rounded, 127.996 to 128, while the play count and bit rate are cut off at the
    // point: 3.7 gives 3 and 320.9 gives 320.
    EXPECT_EQ(a->bpm, 128.0);
    EXPECT_EQ(a->playcount, 3);
    EXPECT_EQ(a->bitrate, 320);
    const CollectionPtr b = *d.songs.find(path_key(native("b.mp3")));
    // This record has no BPM at all, a bit rate of 0 and a size that is no number; all of them end
    // as 0.
    EXPECT_EQ(b->bpm, 0.0);
    EXPECT_EQ(b->bitrate, 0);
    EXPECT_EQ(b->size, 0);
    EXPECT_TRUE(d.playlists.empty());
    EXPECT_TRUE(d.history.empty());
}

// Playlist entries find their songs by the id's text as written: "7" and "007" are two ids.
TEST_F(RekordboxXml, EntriesMatchTheIdAsWritten) {
    // Key "07" matches neither id. If ids were compared as numbers, 7, 007 and 07 would be one
    // song and the lists would mix. The id of twenty nines is too large for a 64-bit integer, and
    // "x1" is no number, so both work only as text.
    const QString x = R"(<DJ_PLAYLISTS><COLLECTION>
        <TRACK TrackID="7" Location="file://localhost/C:/seven.mp3"/>
        <TRACK TrackID="007" Location="file://localhost/C:/bond.mp3"/>
        <TRACK TrackID="x1" Location="file://localhost/C:/lettered.mp3"/>
        <TRACK TrackID="99999999999999999999" Location="file://localhost/C:/long.mp3"/></COLLECTION>
        <PLAYLISTS><NODE Type="0" Name="ROOT">
        <NODE Name="Seven" Type="1" KeyType="0"><TRACK Key="7"/></NODE>
        <NODE Name="Bond" Type="1" KeyType="0"><TRACK Key="007"/><TRACK Key="07"/></NODE>
        <NODE Name="Other" Type="1"><TRACK Key="x1"/><TRACK Key="99999999999999999999"/></NODE>
        </NODE></PLAYLISTS></DJ_PLAYLISTS>)";
    const CollectionData d = rekordbox_xml::read(x.toUtf8(), "x.xml");
    const auto lists = [&](const QString& rel) {
        const QStringList* names = d.playlists.find(path_key(native(rel)));
        return names ? *names : QStringList();
    };
    EXPECT_EQ(lists("seven.mp3"), QStringList{"Seven"});
    // The name appears once, from "007" alone; the entry "07" adds nothing.
    EXPECT_EQ(lists("bond.mp3"), QStringList{"Bond"});
    EXPECT_EQ(lists("lettered.mp3"), QStringList{"Other"});
    EXPECT_EQ(lists("long.mp3"), QStringList{"Other"});
}

TEST_F(RekordboxXml, OnlySongFilesBecomeSongs) {
    // A file without an extension and a text file are passed over. The third path climbs above the
    // drive's root and must stop there, giving a.MP3 directly on the drive, and its capital
    // extension still counts as a song's.
    const QString x = R"(<DJ_PLAYLISTS><COLLECTION>
        <TRACK TrackID="1" Location="file://localhost/C:/Users/dj/.ssh/id_rsa"/>
        <TRACK TrackID="2" Location="file://localhost/C:/Music/notes.txt"/>
        <TRACK TrackID="3" Location="file://localhost/C:/Music/../../a.MP3"/>
        </COLLECTION></DJ_PLAYLISTS>)";
    const CollectionData d = rekordbox_xml::read(x.toUtf8(), "x.xml");
    ASSERT_EQ(d.songs.size(), 1u);
    EXPECT_EQ((*d.songs.begin()).second->path, native("a.MP3"));
}

TEST_F(RekordboxXml, EntriesWithoutACollectionAndBadDocuments) {
    // Entries by TrackID resolve through the collection alone.
    const QString no_collection = R"(<DJ_PLAYLISTS><PLAYLISTS><NODE Type="0" Name="ROOT">
        <NODE Name="L" Type="1" KeyType="0"><TRACK Key="1"/></NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>)";
    const CollectionData d = rekordbox_xml::read(no_collection.toUtf8(), "x.xml");
    EXPECT_TRUE(d.songs.empty());
    EXPECT_TRUE(d.playlists.empty());
    // A well-formed document with another root element is no error; it just gives no songs.
    EXPECT_TRUE(rekordbox_xml::read("<other/>", "x.xml").songs.empty());
    // Unfinished XML must throw and not return the part read so far, since a caller could take
    // that for the whole collection.
    EXPECT_THROW(rekordbox_xml::read("<DJ_PLAYLISTS><COLLECTION>", "x.xml"), std::runtime_error);
    EXPECT_THROW(rekordbox_xml::read("not xml at all", "x.xml"), std::runtime_error);
    // Bytes that are not UTF-8 make the file not well-formed rather than a song with a wrong path.
    EXPECT_THROW(rekordbox_xml::read("<DJ_PLAYLISTS><COLLECTION><TRACK Location=\"file://localhost/C:/\xD7.mp3\"/>"
                                     "</COLLECTION></DJ_PLAYLISTS>",
                                     "x.xml"),
                 std::runtime_error);
    // The same kind of single byte is fine once the declaration names an encoding in which it is a
    // letter. The record has no TrackID either and still becomes a song.
    EXPECT_EQ(rekordbox_xml::read("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DJ_PLAYLISTS><COLLECTION>"
                                  "<TRACK Location=\"file://localhost/C:/caf\xE9.mp3\" Name=\"caf\xE9\"/></COLLECTION></DJ_PLAYLISTS>",
                                  "x.xml")
                  .songs.size(),
              1u);
    // A missing file throws like a damaged one, so a caller can tell it from an empty export.
    EXPECT_THROW(rekordbox_xml::load(in_tmp("missing.xml")), std::runtime_error);
    // The file's own entities are never expanded: a document type, which no export holds, is
    // refused.
    const QString entities = R"(<!DOCTYPE DJ_PLAYLISTS [<!ENTITY a "AAAAAAAA"><!ENTITY b "&a;&a;&a;&a;">]>
        <DJ_PLAYLISTS><COLLECTION><TRACK Location="file://localhost/C:/&b;.mp3" Name="&b;"/></COLLECTION></DJ_PLAYLISTS>)";
    EXPECT_THROW(rekordbox_xml::read(entities.toUtf8(), "x.xml"), std::runtime_error);
}

TEST_F(RekordboxXml, TwoHalvesReadWhatOnePassReads) {
    // The number i fixes the path, artist and BPM, while the id can be given separately. That lets
    // a case list a path again under a new id, or give an old id to another path.
    const auto track = [&](int i, const QString& name, const QString& id = QString()) {
        return djfiles::rb_track({.id = id.isEmpty() ? QString::number(i) : id, .location = loc(QString("Music/s%1.mp3").arg(i)),
                                  .name = name, .artist = QString("Artist %1").arg(i % 7), .genre = "House",
                                  .bpm = QString("12%1.00").arg(i % 10)});
    };
    const auto tracks = [&](int from, int to) {
        QString out;
        for (int i = from; i < to; ++i) out += track(i, QString("Song %1").arg(i));
        return out;
    };
    const QString head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DJ_PLAYLISTS Version=\"1.0.0\">";
    // Playlists by id and by place naming songs of both halves, one listed again later under an
    // id of the first half, one outside the collection, and a history set.
    const QString lists = "<PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">" + rb_list("Warm Up", {"1", "55", "3", "x9"}) +
                          rb_list("By place", {loc("Music/s50.mp3"), loc("Music/s2.mp3"), loc("Music/only%20listed.mp3")}, "1") +
                          rb_folder("History", rb_list("2024-05-17", {"58", "4"})) + "</NODE></PLAYLISTS>";
    // Two of these around the fake record make the comment longer than the songs beside it, so
    // that the file's middle falls inside it.
    const QString padding(4000, 'p');
    struct Case {
        const char* what;
        QString xml;
    };
    // Each case puts something awkward where the split or one of the halves has to deal with it.
    // Some load and others fail; both ways of reading have to agree in either event, down to the
    // message of the error.
    const Case cases[] = {
        {"ids and a place listed again in the second half",
         head + "<COLLECTION Entries=\"62\">" + tracks(0, 40) + track(3, "Again", "x9") + track(70, "Id again", "3") + tracks(40, 60) +
             "</COLLECTION>" + lists + "</DJ_PLAYLISTS>"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><DJ_PLAYLISTS><COLLECTION>" + tracks(0, 30) +
                           track(31, "Caf\u00e9") + tracks(32, 60) + "</COLLECTION>" + lists + "</DJ_PLAYLISTS>"},
        {"the middle in a comment that holds a song", head + "<COLLECTION>" + tracks(0, 10) + "<!-- " + padding + " <TRACK Name=\"no\"> " +
                                                          padding + " -->" + tracks(10, 12) + "</COLLECTION>" + lists + "</DJ_PLAYLISTS>"},
        {"the middle in the playlists", head + "<COLLECTION>" + tracks(0, 60) + "</COLLECTION><PLAYLISTS><NODE Type=\"0\" Name=\"ROOT\">" +
                                            rb_list("Long", QStringList(600, "5")) + "</NODE></PLAYLISTS></DJ_PLAYLISTS>"},
        {"the middle in a second collection",
         head + "<COLLECTION>" + tracks(0, 10) + "</COLLECTION><COLLECTION>" + tracks(10, 40) + "</COLLECTION>" + lists + "</DJ_PLAYLISTS>"},
        {"playlists before the collection count, not after",
         head + lists + "<COLLECTION>" + tracks(0, 60) + "</COLLECTION><PLAYLISTS/></DJ_PLAYLISTS>"},
        {"a byte that is not UTF-8 in the second half", head + "<COLLECTION>" + tracks(0, 30) + track(30, "Bad \x01") + tracks(31, 33) +
                                                            "</COLLECTION></DJ_PLAYLISTS>"},
        {"a damaged attribute name in the second half",
         head + "<COLLECTION>" + tracks(0, 30) + track(30, "x").replace(" Location=", QString::fromUtf8(" Loc\u00A0ation=")) +
             tracks(31, 33) + "</COLLECTION></DJ_PLAYLISTS>"},
        {"a control character in the second half",
         head + "<COLLECTION>" + tracks(0, 30) + track(30, "Bad \x1f") + tracks(31, 33) + "</COLLECTION></DJ_PLAYLISTS>"},
        {"an error in the first half",
         head + "<COLLECTION>" + tracks(0, 3) + "<TRACK Name=\"a\" Name=\"b\"/>" + tracks(3, 40) + "</COLLECTION></DJ_PLAYLISTS>"},
        {"cut off in the second half", head + "<COLLECTION>" + tracks(0, 40)},
    };
    // Writes out the songs with their fields, then the playlists and the history, one per line in
    // the order they are held, so a difference in order shows up just as a difference in content
    // does.
    const auto dump = [](const CollectionData& d) {
        QStringList out;
        for (const auto& [key, t] : d.songs)
            out << QStringList{key,    t->path,  t->title, t->artist, t->album, QString::number(t->bpm), t->key, QString::number(t->playcount),
                               QString::number(t->bitrate), QString::number(t->size), t->genre}
                       .join('|');
        for (const auto& [key, names] : d.playlists) out << key + " in " + names.join(',');
        for (const HistorySet& h : d.history) out << h.name + ": " + h.paths.join(',');
        return out.join('\n').toStdString();
    };
    // Gives the dump with an empty error, or an empty dump with the error's text. The tests pass 0
    // as halves_from for one pass and 1 for two halves, which these small files would otherwise be
    // too slight to call for.
    const auto attempt = [&](const QString& path, qint64 halves_from) -> std::pair<std::string, std::string> {
        try {
            return {dump(rekordbox_xml::load(path, rekordbox_xml::Network::allowed, halves_from)), {}};
        } catch (const std::exception& x) {
            return {{}, x.what()};
        }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString path = in_tmp("halves.xml");
        // Bytes as a file from outside may hold them: the ISO-8859-1 case in its own encoding.
        QByteArray bytes = k.xml.contains("ISO-8859-1") ? k.xml.toLatin1() : k.xml.toUtf8();
        // A QString cannot carry a lone invalid byte, so the case holds \x01 as a marker, swapped
        // here after encoding. The byte 0xFF occurs nowhere in valid UTF-8.
        bytes.replace("\x01", "\xff");
        djfiles::write_file(path, bytes);
        const auto one = attempt(path, 0);
        const auto two = attempt(path, 1);
        EXPECT_EQ(two.first, one.first);
        EXPECT_EQ(two.second, one.second);
        // Two empty results would agree as well, so a case must give at least two lines of dump or
        // an error to count.
        EXPECT_TRUE(one.first.find('\n') != std::string::npos || !one.second.empty()) << "the case reads no song";
    }
    // The first case's playlists name the songs the later records gave their ids.
    djfiles::write_file(in_tmp("halves.xml"), cases[0].xml.toUtf8());
    const CollectionData d = rekordbox_xml::load(in_tmp("halves.xml"), rekordbox_xml::Network::allowed, 1);
    // The numbered records give s0 to s59, which is 60 songs, and s70 makes 61. The repeated s3
    // adds none.
    ASSERT_EQ(d.songs.size(), 61u);
    // The later record of s3 replaces the earlier one, even though the two may be read in
    // different halves.
    EXPECT_EQ(song(d, "Music/s3.mp3")->title, "Again");
    const QStringList* warm = d.playlists.find(path_key(native("Music/s3.mp3")));
    ASSERT_TRUE(warm);
    // The list holds ids 3 and x9. By the end of the collection 3 belongs to s70 and x9 to s3, so
    // each of them is named once. A half that resolved ids by itself would still point 3 at s3.
    EXPECT_EQ(*warm, QStringList({"Warm Up"}));
    const QStringList* again = d.playlists.find(path_key(native("Music/s70.mp3")));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, QStringList({"Warm Up"}));
    ASSERT_EQ(d.history.size(), 1u);
    EXPECT_EQ(d.history[0].paths, QStringList({native("Music/s58.mp3"), native("Music/s4.mp3")}));
}

// A control character in a value or a text reads as a space, in the songs and in the playlists
// alike, so a list still finds its song by an id that held one; the export is read whole, in one
// pass or two halves, and the log tells of it once.
TEST_F(RekordboxXml, ControlCharactersInValuesReadAsSpaces) {
    std::vector<RbTrack> tracks;
    for (int i = 1; i <= 40; ++i)
        tracks.push_back({.id = QString::number(i), .location = loc(QString("Music/s%1.mp3").arg(i)), .name = QString("Song %1").arg(i)});
    // The literal is split because a hex escape takes every hex digit that follows: "\x08B" would
    // be the single character 0x8B.
    tracks[0].name = "A\x08" "B";
    tracks[0].artist = "XREF31Y";
    // The id ends in a raw control byte and its list entry in a character reference. Both have to
    // become the same text for the list to find the song.
    tracks[39].id = "40\x01";
    QByteArray xml = djfiles::rb_export(tracks, rb_list("Set\x02One", {"1", "40REF1"}));
    // The references are put in after the export is built, so the builder gets no chance to escape
    // their ampersands.
    xml.replace("REF31", "&#x1F;").replace("REF1", "&#1;");
    const qsizetype first_tempo = xml.indexOf("<TEMPO ");
    // The later spot is filled first, so that first_tempo, measured before, still points at its
    // element. These two stand in text between elements and not in attributes.
    xml.insert(xml.lastIndexOf("<TEMPO "), "&#8;");
    xml.insert(first_tempo, "note\x08");
    const QString path = in_tmp("control.xml");
    djfiles::write_file(path, xml);
    // The seven are one each in the title, artist, id, list name and list key, and two in the
    // texts. The byte is counted from 0, as indexOf does, and is the one in the first title.
    const QString told = "Rekordbox XML: " + path + " holds 7 control characters in its values, read as spaces (the first at byte " +
                         QString::number(xml.indexOf('\x08')) + ", line 5)";
    for (const qint64 halves_from : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(halves_from ? "in two halves" : "in one pass");
        LogCapture log;
        const CollectionData d = rekordbox_xml::load(path, rekordbox_xml::Network::allowed, halves_from);
        ASSERT_EQ(d.songs.size(), 40u);
        const CollectionPtr a = song(d, "Music/s1.mp3");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->title, "A B");
        EXPECT_EQ(a->artist, "X Y");
        EXPECT_EQ(log.count(told, "WARNING"), 1);
        // The shorter text would also match a second warning with other numbers, such as one for
        // each half.
        EXPECT_EQ(log.count("Rekordbox XML: ", "WARNING"), 1);
        for (const char* rel : {"Music/s1.mp3", "Music/s40.mp3"}) {
            const QStringList* names = d.playlists.find(path_key(native(rel)));
            ASSERT_TRUE(names) << rel;
            EXPECT_EQ(*names, QStringList{"Set One"});
        }
    }
    // An export given as bytes is told of by the name it is given.
    LogCapture log;
    EXPECT_EQ(rekordbox_xml::read(xml, "given.xml").songs.size(), 40u);
    EXPECT_EQ(log.count("Rekordbox XML: given.xml holds 7 control characters", "WARNING"), 1);
}

// A block of damage over songs, or a NUL byte, is refused in one pass and in two halves (the
// block covers the file's middle; the run in a text lies in the second half); a writer's stray
// control bytes still read as spaces.
TEST_F(RekordboxXml, CrashDamageIsRefusedAndStrayControlBytesAreNot) {
    // Titles have two digits so that "Title 03" and "Title 12" each mark one place; with plain
    // numbers "Title 1" would also match "Title 10".
    std::vector<RbTrack> tracks;
    for (int i = 1; i <= 20; ++i)
        tracks.push_back({.id = QString::number(i), .location = loc(QString("Music/s%1.mp3").arg(i)),
                          .name = QString("Title %1").arg(i, 2, 10, QChar('0'))});
    const QByteArray good = djfiles::rb_export(tracks, rb_list("Set", {"1", "20"}));
    const QString path = in_tmp("damaged.xml");
    for (const qint64 halves_from : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(halves_from ? "in two halves" : "in one pass");
        // The 20 is the number of songs in the undamaged export. The lambda loads the file anew in
        // the mode of this round and hands back its song count.
        expect_control_bytes(control_bytes(good, "Title 03", "Title 12", "</DJ_PLAYLISTS>"), path, 20, "Rekordbox XML: " + path,
                             [&] { return rekordbox_xml::load(path, rekordbox_xml::Network::allowed, halves_from).songs.size(); });
    }
}

TEST_F(RekordboxXml, NetworkSongsOnlyFromTheChosenExport) {
    // Song 1 lies on a network share, as does c.mp3, which is only listed; b.mp3 is on a local
    // drive.
    const QString x = R"(<DJ_PLAYLISTS><COLLECTION>
        <TRACK TrackID="1" Location="file://localhost///nas/share/a.mp3"/>
        <TRACK TrackID="2" Location="file://localhost/C:/b.mp3"/></COLLECTION>
        <PLAYLISTS><NODE Type="0" Name="ROOT"><NODE Name="L" Type="1" KeyType="1">
        <TRACK Key="file://localhost///nas/share/c.mp3"/><TRACK Key="file://localhost/C:/b.mp3"/></NODE>
        <NODE Type="0" Name="History"><NODE Name="S" Type="1"><TRACK Key="1"/></NODE></NODE></NODE></PLAYLISTS></DJ_PLAYLISTS>)";
    const CollectionData chosen = rekordbox_xml::read(x.toUtf8(), "x.xml", rekordbox_xml::Network::allowed);
    EXPECT_EQ(chosen.songs.size(), 2u);
    EXPECT_EQ(chosen.playlists.size(), 2u);
    EXPECT_EQ(chosen.history.size(), 1u);
    const CollectionData found = rekordbox_xml::read(x.toUtf8(), "x.xml", rekordbox_xml::Network::dropped);
    // Only b.mp3 is left, as a song and in the list. The history set held nothing but the network
    // song, so it disappears with it.
    EXPECT_EQ(found.songs.size(), 1u);
    EXPECT_EQ(found.playlists.size(), 1u);
    EXPECT_TRUE(found.history.empty());
}

TEST_F(RekordboxXml, FindsTheChosenOrTheNewestExport) {
    const QString home = this->home();
    const QString docs = in_tmp("Docs");
    fake_drives().set_documents(docs);
    Settings settings(in_tmp("settings.json"));
    const QByteArray head = "<?xml version=\"1.0\"?><DJ_PLAYLISTS Version=\"1.0.0\">";
    // Pads the header with spaces to exactly the given size, which must therefore be no smaller
    // than the header itself.
    const auto exported = [&](const QString& path, int size, double mtime) {
        put_file(path, head + QByteArray(size - head.size(), ' '));
        set_mtime(path, mtime);
    };
    EXPECT_FALSE(rekordbox_xml::find_xml(&settings));

    // The files that must be passed over get the newest time, 9000, and stay in place for the rest
    // of the test, so a search that accepted one would choose it over the real exports.
    exported(docs + "/exactly200.xml", 200, 9000);         // too small
    exported(home + "/Desktop/sub/deeper/far.xml", 400, 9000);  // two levels down
    put_file(home + "/Music/other.xml", QByteArray(400, ' '));  // not an export
    EXPECT_FALSE(rekordbox_xml::find_xml(&settings));

    exported(docs + "/older.XML", 201, 1000);
    exported(home + "/Downloads/rb/newer.xml", 300, 2000);
    LogCapture log;
    // Both exports lie within the search's reach, and the time decides: 2000 beats 1000.
    EXPECT_EQ(rekordbox_xml::find_xml(&settings), home + "/Downloads/rb/newer.xml");
    EXPECT_EQ(rekordbox_xml::find_xml(nullptr), home + "/Downloads/rb/newer.xml");
    // Two searches ended at this file, but the log tells of it once.
    EXPECT_EQ(log.count("rekordbox xml: using the export found at " + home + "/Downloads/rb/newer.xml"), 1);

    // The DJ's choice stands while it exists, whatever it holds.
    put_file(in_tmp("mine.txt"), "tiny");
    settings.set("rb_xml", in_tmp("mine.txt").toStdString());
    EXPECT_EQ(rekordbox_xml::find_xml(&settings), in_tmp("mine.txt"));
    settings.set("rb_xml", in_tmp("gone.xml").toStdString());
    // Once the chosen file is gone, the search runs as if nothing had been chosen.
    EXPECT_EQ(rekordbox_xml::find_xml(&settings), home + "/Downloads/rb/newer.xml");
}

TEST_F(RekordboxXml, MarkerMustEndWithinTheFirst600Bytes) {
    // The marker is 13 bytes long: after 587 spaces it ends at byte 600 and is found, after 588 it
    // ends at 601 and is not.
    const QByteArray marker = "<DJ_PLAYLISTS";
    put_file(in_tmp("587.xml"), QByteArray(587, ' ') + marker + QByteArray(100, ' '));
    put_file(in_tmp("588.xml"), QByteArray(588, ' ') + marker + QByteArray(100, ' '));
    EXPECT_TRUE(rekordbox_xml::is_rekordbox_xml(in_tmp("587.xml")));
    EXPECT_FALSE(rekordbox_xml::is_rekordbox_xml(in_tmp("588.xml")));
    EXPECT_FALSE(rekordbox_xml::is_rekordbox_xml(in_tmp("missing.xml")));
    // A folder gives false as well, with no exception, just like a missing file.
    EXPECT_FALSE(rekordbox_xml::is_rekordbox_xml(tmp.path()));
}

}  // namespace
}  // namespace quarlo::test
