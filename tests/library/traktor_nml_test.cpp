#include "library/traktor_nml.h"

#include "library/library_test_util.h"
#include "library/style_tags.h"
#include "support/temp_env.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <regex>
#include <pugixml.hpp>
#include <limits>
#include <stdexcept>

namespace quarlo::test {
namespace {

using namespace library;

class TraktorNmlTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        c = fake_drives().add_drive("C:", DriveKind::Fixed, "System");
        e = fake_drives().add_drive("E:", DriveKind::Removable, "DJ USB");
    }
    const CollectionTrack& at(const TrackMap& m, const QString& native) {
        const CollectionPtr* t = m.find(path_key(native));
        if (!t) throw std::runtime_error("no entry for " + native.toStdString());
        return **t;
    }
    // The songs of a collection given as text.
    static TrackMap read(const std::string& xml, const TrackMap* previous = nullptr) {
        QBuffer in;
        in.setData(QByteArray::fromStdString(xml));
        in.open(QIODevice::ReadOnly);
        return read_nml(in, drive_labels(), previous).songs;
    }
    QString c, e;
};

TEST_F(TraktorNmlTest, ReadsEveryEntryThatHasAPlaceHere) {
    const TrackMap m = load_nml(fixture("collection.nml"));
    QStringList paths;
    for (const auto& [key, t] : m) paths << t->path;
    EXPECT_EQ(paths, QStringList({c + "Music/House/full.mp3", c + "MUSIC/LOWER.mp3", e + "Sets/usb.mp3",
                                  c + "Music/bad.mp3", c + "Music/keytext.mp3", c + "Music/keynum.mp3",
                                  c + "root.mp3", c + "Music/Plain/plain.mp3"}));

    const CollectionTrack& full = at(m, c + "Music/House/full.mp3");
    EXPECT_EQ(full.title, " Spaced Title ");
    EXPECT_EQ(full.artist, "Artist & Friend");
    EXPECT_EQ(full.album, "Album");
    EXPECT_EQ(full.playcount, 7);
    EXPECT_EQ(full.bitrate, 320);
    EXPECT_EQ(full.size, 5242880);
    EXPECT_DOUBLE_EQ(full.bpm, 124.5);
    EXPECT_EQ(full.key, "Am");  // MUSICAL_KEY wins over the KEY text
    EXPECT_EQ(full.genre, "Deep House");

    // The later entry for the same file replaces the earlier one in its place.
    EXPECT_EQ(at(m, c + "music/lower.mp3").title, "Same file again");
    EXPECT_EQ(at(m, c + "music/lower.mp3").playcount, 9);

    const CollectionTrack& bad = at(m, c + "Music/bad.mp3");
    EXPECT_EQ(bad.playcount, 0);
    EXPECT_EQ(bad.bitrate, 0);
    EXPECT_EQ(bad.size, 0);
    EXPECT_EQ(bad.bpm, 0.0);

    const CollectionTrack& keytext = at(m, c + "Music/keytext.mp3");
    EXPECT_EQ(keytext.key, "Am");
    EXPECT_EQ(keytext.bitrate, 0);
    EXPECT_EQ(keytext.bpm, 0.0);
    EXPECT_EQ(at(m, c + "Music/keynum.mp3").key, "C");
    EXPECT_EQ(at(m, c + "Music/keynum.mp3").bitrate, 128);
}

TEST_F(TraktorNmlTest, AReloadKeepsTheRecordsAndTextsItReadBeforeWhereTheyAreEqual) {
    auto nml = [](const char* title_b) {
        return QStringLiteral("<NML><COLLECTION>"
                              "<ENTRY TITLE=\"Same\" ARTIST=\"Artist\"><LOCATION DIR=\"/:Music/:\" FILE=\"a.mp3\" "
                              "VOLUME=\"C:\"/><INFO GENRE=\"House\"/></ENTRY>"
                              "<ENTRY TITLE=\"%1\" ARTIST=\"Artist\"><LOCATION DIR=\"/:Music/:\" FILE=\"b.mp3\" "
                              "VOLUME=\"C:\"/></ENTRY></COLLECTION></NML>")
            .arg(QString::fromUtf8(title_b))
            .toStdString();
    };
    const TrackMap before = read(nml("Old"));
    const TrackMap fresh = read(nml("New"));
    const TrackMap reloaded = read(nml("New"), &before);

    ASSERT_EQ(reloaded.size(), fresh.size());
    for (std::size_t i = 0; i < fresh.size(); ++i) {
        EXPECT_EQ(reloaded.key_at(i), fresh.key_at(i));
        EXPECT_EQ(*reloaded.value_at(i), *fresh.value_at(i));
    }
    EXPECT_EQ(at(reloaded, c + "Music/b.mp3").title, "New");
    // Equal texts are the ones read before: songs built from either collection hold one copy.
    const CollectionTrack& a = at(reloaded, c + "Music/a.mp3");
    const CollectionTrack& a_before = at(before, c + "Music/a.mp3");
    EXPECT_EQ(a.path.constData(), a_before.path.constData());
    EXPECT_EQ(a.title.constData(), a_before.title.constData());
    EXPECT_EQ(a.genre.constData(), a_before.genre.constData());
    // An entry saved again unchanged is the very record read before; a changed one is new, with
    // the equal texts of the old one.
    EXPECT_EQ(&a, &a_before);
    const CollectionTrack& b = at(reloaded, c + "Music/b.mp3");
    const CollectionTrack& b_before = at(before, c + "Music/b.mp3");
    EXPECT_NE(&b, &b_before);
    EXPECT_EQ(b.artist.constData(), b_before.artist.constData());
}

TEST_F(TraktorNmlTest, DamagedOrForeignFiles) {
    EXPECT_TRUE(load_nml(fixture("not_traktor.nml")).empty());
    EXPECT_TRUE(load_nml(fixture("no_playlists.nml")).empty());
    EXPECT_THROW(load_nml(fixture("truncated.nml")), std::runtime_error);
    EXPECT_THROW(load_nml(fixture("bad_byte.nml")), std::runtime_error);
    EXPECT_THROW(load_nml(fixture("missing.nml")), std::runtime_error);

    const TrackMap bom = load_nml(fixture("bom.nml"));
    ASSERT_EQ(bom.size(), 1u);
    EXPECT_EQ(bom.value_at(0)->title, "שיר");
}

TEST_F(TraktorNmlTest, NumbersBeyondTheirRangeAreUnknown) {
    const TrackMap m = load_nml(fixture("huge_numbers.nml"));
    const CollectionTrack& huge = at(m, c + "Music/huge.mp3");
    EXPECT_EQ(huge.size, 0);  // 2^53 KB in bytes would pass 2^63: unknown, never negative
    EXPECT_EQ(huge.bitrate, 9223372036854775);
    EXPECT_EQ(huge.playcount, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(huge.bpm, 1e308);
    const CollectionTrack& edge = at(m, c + "Music/edge.mp3");
    EXPECT_EQ(edge.size, 9007199254740991 * 1024);  // the largest that fits
    EXPECT_EQ(edge.playcount, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(edge.bpm, 0.0);
}

TEST_F(TraktorNmlTest, ElementsNested50000DeepAreReadWithoutRecursion) {
    // Each level of a recursive reader takes stack; a file nested this deep would end the
    // program at every start.
    const int depth = 50000;
    QByteArray nml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NML VERSION=\"19\"><COLLECTION>";
    nml += QByteArray("<X>").repeated(depth);
    nml += "<ENTRY TITLE=\"Deep\"><LOCATION DIR=\"/:Music/:\" FILE=\"deep.mp3\" VOLUME=\"C:\"/></ENTRY>";
    nml += QByteArray("</X>").repeated(depth);
    nml += "</COLLECTION><PLAYLISTS>";
    nml += QByteArray("<NODE TYPE=\"FOLDER\" NAME=\"f\"><SUBNODES>").repeated(depth);
    nml += "<NODE TYPE=\"PLAYLIST\" NAME=\"Deep list\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" "
           "KEY=\"C:/:Music/:deep.mp3\"/></ENTRY></PLAYLIST></NODE>";
    nml += QByteArray("</SUBNODES></NODE>").repeated(depth);
    nml += "</PLAYLISTS></NML>";
    put_file(in_tmp("deep.nml"), nml);
    const TrackMap m = load_nml(in_tmp("deep.nml"));
    EXPECT_EQ(at(m, c + "Music/deep.mp3").title, "Deep");
    const PlaylistMap lists = load_playlists(in_tmp("deep.nml"));
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists.begin()->second, QStringList{"Deep list"});
}

TEST_F(TraktorNmlTest, LocationTextAndVolumes) {
    VolumeMap labels;
    labels.labels.insert("dj usb", "E:");
    EXPECT_EQ(nml_volume_root("C:", labels), "C:");
    EXPECT_EQ(nml_volume_root("d:", labels), "d:");
    EXPECT_EQ(nml_volume_root("DJ USB", labels), "E:");
    EXPECT_FALSE(nml_volume_root("Other Disk", labels).has_value());
    EXPECT_FALSE(nml_volume_root("", labels).has_value());
    EXPECT_FALSE(nml_volume_root("CC:", labels).has_value());

    EXPECT_EQ(nml_location_text("C:", "/:Music/:House/:", "a.mp3"), "C:\\Music\\House\\a.mp3");
    EXPECT_EQ(nml_location_text("c:", "/:Music/:", "a.mp3"), "c:\\Music\\a.mp3");
    // An empty folder is the volume's root, never a path relative to the drive.
    EXPECT_EQ(nml_location_text("C:", "", "a.mp3"), "C:\\a.mp3");
    EXPECT_EQ(nml_location_text("C:", "/Music/", "a.mp3"), "C:/Music/a.mp3");

    labels.roots.insert("C:", "C:\\");
    labels.roots.insert("E:", "E:\\");
    EXPECT_EQ(nml_key_to_path("C:/:Music/:a.mp3", labels), "C:\\Music\\a.mp3");
    EXPECT_EQ(nml_key_to_path("dj usb/:Sets/:b.mp3", labels), "E:\\Sets\\b.mp3");
    EXPECT_FALSE(nml_key_to_path("C:\\Music\\a.mp3", labels).has_value());
    EXPECT_FALSE(nml_key_to_path("Other Disk/:a.mp3", labels).has_value());
}

// A collection file comes from outside: ".." never leads off the drive's root, and what is not a
// song file (a key, a document) never becomes a song, whatever the entry says.
TEST_F(TraktorNmlTest, LocationsStayOnTheirDriveAndOnlySongFilesAreTaken) {
    const TrackMap m = read(R"(<NML><COLLECTION>
        <ENTRY TITLE="key"><LOCATION VOLUME="C:" DIR="/:Music/:../:../:Users/:dj/:.ssh/:" FILE="id_rsa"/></ENTRY>
        <ENTRY TITLE="doc"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="notes.txt"/></ENTRY>
        <ENTRY TITLE="up"><LOCATION VOLUME="C:" DIR="/:Music/:../:../:../:../:Secret/:" FILE="x.mp3"/></ENTRY>
        <ENTRY TITLE="here"><LOCATION VOLUME="C:" DIR="/:Music/:./:House/:" FILE="Loud.MP3"/></ENTRY>
        <ENTRY TITLE="video"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="clip.mp4"/></ENTRY>
        <ENTRY TITLE="dots"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="..mp3"/></ENTRY>
        </COLLECTION></NML>)");
    QStringList titles, paths;
    for (const auto& [key, t] : m) {
        titles << t->title;
        paths << t->path;
    }
    EXPECT_EQ(titles, QStringList({"up", "here", "video"}));
    EXPECT_EQ(paths, QStringList({c + "Secret/x.mp3", c + "Music/House/Loud.MP3", c + "Music/clip.mp4"}));
    EXPECT_EQ(nml_key_to_path("C:/:Music/:../:../:../:x.mp3", drive_labels()), c + "x.mp3");
}

// Entries at any depth of the first COLLECTION, in the order their starts are written (one
// inside another included), each from its first LOCATION and INFO, with references replaced
// before numbers are read.
TEST_F(TraktorNmlTest, EntriesComeInTheFilesOrderFromTheirFirstChildren) {
    const TrackMap m = read(R"(<?xml version="1.0" encoding="UTF-8"?>
        <NML><HEAD/><COLLECTION ENTRIES="3">
        <ENTRY TITLE="outer &amp; co"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="outer.mp3"/>
          <ENTRY TITLE="inner"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="inner.mp3"/></ENTRY>
          <LOCATION VOLUME="C:" DIR="/:Other/:" FILE="second.mp3"/>
          <INFO PLAYCOUNT="&#52;2" BITRATE=" 320000" FILESIZE="1&#48;" GENRE=" House&#9;"/><INFO PLAYCOUNT="9"/>
        </ENTRY>
        <GROUP><ENTRY TITLE="deeper"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="deep.mp3"/></ENTRY></GROUP>
        <ENTRY TITLE="lines"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="two&#10;lines.mp3"/><TEMPO BPM="
          128"/></ENTRY>
        </COLLECTION>
        <COLLECTION><ENTRY TITLE="second collection"><LOCATION VOLUME="C:" DIR="/:Music/:" FILE="no.mp3"/></ENTRY></COLLECTION>
        </NML>)");
    QStringList titles;
    for (const auto& [key, t] : m) titles << t->title;
    EXPECT_EQ(titles, QStringList({"outer & co", "inner", "deeper", "lines"}));
    const CollectionTrack& outer = at(m, c + "Music/outer.mp3");
    EXPECT_EQ(outer.playcount, 42);
    EXPECT_EQ(outer.bitrate, 0);  // not digits alone
    EXPECT_EQ(outer.size, 10 * 1024);
    EXPECT_EQ(outer.genre, "House");
    EXPECT_EQ(at(m, c + "Music/two\nlines.mp3").bpm, 128.0);
}

// A reload reads the songs and keeps the playlists' part for its document reader: the playlists
// come out as from the whole file, in UTF-8 whatever the file was written in.
TEST_F(TraktorNmlTest, TheStreamKeepsThePlaylistsForTheirReader) {
    const auto lists_of = [this](const QByteArray& file) {
        put_file(in_tmp("lists.nml"), file);
        const NmlRead r = read_nml_file(in_tmp("lists.nml"), drive_labels(), nullptr, true);
        pugi::xml_document doc;
        parse_nml_bytes(r.playlists, doc);
        return load_playlists(doc, drive_labels());
    };
    QFile f(fixture("playlists.nml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray fixture_bytes = f.readAll();
    const PlaylistMap whole = load_playlists(fixture("playlists.nml"));
    ASSERT_EQ(whole.size(), 2u);
    const PlaylistMap kept = lists_of(fixture_bytes);
    ASSERT_EQ(kept.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(kept.key_at(i), whole.key_at(i));
        EXPECT_EQ(kept.value_at(i), whole.value_at(i));
    }

    const QByteArray list = "<NODE TYPE=\"PLAYLIST\" NAME=\"Caf\xe9\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" "
                            "KEY=\"C:/:Music/:a.mp3\"/></ENTRY></PLAYLIST></NODE>";
    const PlaylistMap latin1 = lists_of("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><NML><COLLECTION/><X><PLAYLISTS>" +
                                        list + "</PLAYLISTS></X><PLAYLISTS>" + list + "</PLAYLISTS><PLAYLISTS/></NML>");
    ASSERT_EQ(latin1.size(), 1u);
    EXPECT_EQ(latin1.begin()->second, QStringList{QStringLiteral("Café")});
    EXPECT_TRUE(lists_of("<NML><COLLECTION/><PLAYLISTS/><PLAYLISTS>" + QByteArray(list).replace('\xe9', 'e') +
                         "</PLAYLISTS></NML>")
                    .empty());
    EXPECT_TRUE(lists_of("<NML/>").empty());
}

// A control character Traktor wrote into a value or a text reads as a space, in the songs and in
// the playlists kept for their reader alike, so a list still names its song; the collection is
// read whole, in one pass or two halves, and the log tells of it once.
TEST_F(TraktorNmlTest, ControlCharactersInValuesReadAsSpaces) {
    std::string plain;
    for (int i = 0; i < 30; ++i)
        plain += "<ENTRY TITLE=\"Song " + std::to_string(i) + "\"><LOCATION DIR=\"/:Music/:\" FILE=\"s" + std::to_string(i) +
                 ".mp3\" VOLUME=\"C:\"/></ENTRY>\n";
    const std::string nml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><COLLECTION ENTRIES=\"32\">\n"
        "<ENTRY TITLE=\"Ti\x08tle\" ARTIST=\"A&#x1B;B\"><LOCATION DIR=\"/:Music/:\" FILE=\"a\x01.mp3\" VOLUME=\"C:\"/>"
        "<INFO GENRE=\"Deep&#8;House\" PLAYCOUNT=\"3\"/></ENTRY>\n" +
        plain +
        "<ENTRY TITLE=\"Last\"><LOCATION DIR=\"/:Music/:\" FILE=\"b.mp3\" VOLUME=\"C:\"/>note\x08</ENTRY>\n"
        "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"PLAYLIST\" NAME=\"Set\x02One\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" "
        "KEY=\"C:/:Music/:a&#1;.mp3\"/></ENTRY><ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:/:Music/:b.mp3\"/>&#x8;</ENTRY>"
        "</PLAYLIST></NODE></PLAYLISTS></NML>\n";
    const QString path = in_tmp("control.nml");
    put_file(path, QByteArray::fromStdString(nml));
    const QString told = "Traktor collection: " + path + " holds 8 control characters in its values, read as spaces (the first at byte " +
                         QString::number(nml.find('\x08')) + ", line 3)";
    for (const qint64 halves_from : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(halves_from ? "in two halves" : "in one pass");
        LogCapture log;
        const NmlRead r = read_nml_file(path, drive_labels(), nullptr, true, halves_from);
        ASSERT_EQ(r.songs.size(), 32u);
        const CollectionTrack& a = at(r.songs, c + "Music/a .mp3");
        EXPECT_EQ(a.title, "Ti tle");
        EXPECT_EQ(a.artist, "A B");
        EXPECT_EQ(a.genre, "Deep House");
        EXPECT_EQ(a.playcount, 3);
        EXPECT_EQ(at(r.songs, c + "Music/b.mp3").title, "Last");
        EXPECT_EQ(log.count(told, "WARNING"), 1);
        EXPECT_EQ(log.count("Traktor collection: ", "WARNING"), 1);
        pugi::xml_document doc;
        parse_nml_bytes(r.playlists, doc);
        const PlaylistMap lists = load_playlists(doc, drive_labels());
        ASSERT_EQ(lists.size(), 2u);
        EXPECT_EQ(lists.key_at(0), path_key(a.path));
        EXPECT_EQ(lists.value_at(0), QStringList{"Set One"});
        EXPECT_EQ(lists.value_at(1), QStringList{"Set One"});
    }
}

// A block of damage over entries, or a NUL byte, is refused in one pass and in two halves (the
// block covers the file's middle; the run in a text lies in the second half); a stray control
// byte Traktor wrote still reads as a space.
TEST_F(TraktorNmlTest, CrashDamageIsRefusedAndStrayControlBytesAreNot) {
    std::string nml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><COLLECTION ENTRIES=\"20\">\n";
    for (int i = 1; i <= 20; ++i)
        nml += "<ENTRY TITLE=\"Title " + std::string(i < 10 ? "0" : "") + std::to_string(i) +
               "\"><LOCATION DIR=\"/:Music/:\" FILE=\"s" + std::to_string(i) + ".mp3\" VOLUME=\"C:\"/><INFO PLAYCOUNT=\"1\"/></ENTRY>\n";
    nml += "</COLLECTION>\n<PLAYLISTS></PLAYLISTS>\n</NML>\n";
    const QString path = in_tmp("damaged.nml");
    for (const qint64 halves_from : {qint64(0), qint64(1)}) {
        SCOPED_TRACE(halves_from ? "in two halves" : "in one pass");
        expect_control_bytes(control_bytes(QByteArray::fromStdString(nml), "Title 03", "Title 12", "</NML>"), path, 20,
                             "Traktor collection: " + path,
                             [&] { return read_nml_file(path, drive_labels(), nullptr, true, halves_from).songs.size(); });
    }
}

TEST_F(TraktorNmlTest, TrackKeysBecomeNativePaths) {
    const VolumeMap labels = drive_labels();
    EXPECT_EQ(nml_key_to_path("C:/:Music/:a.mp3", labels), c + "Music/a.mp3");
    EXPECT_EQ(nml_key_to_path("Dj Usb/:Sets/:b.mp3", labels), e + "Sets/b.mp3");
}

// A large collection is read in two halves on two threads; whatever lies at the file's middle, the
// songs, their order, the playlists and the errors are those of one pass. Each file here is read
// both ways (halves from its first byte, and in one).
TEST_F(TraktorNmlTest, TwoHalvesReadWhatOnePassReads) {
    const auto entry = [](int i, const std::string& title, const std::string& pad = "") {
        return "<ENTRY TITLE=\"" + title + "\" ARTIST=\"Artist " + std::to_string(i % 7) + "\"><LOCATION VOLUME=\"C:\" DIR=\"/:Music/:\" FILE=\"s" +
               std::to_string(i) + ".mp3\"/><INFO PLAYCOUNT=\"" + std::to_string(i) + "\" GENRE=\"House\"" + pad +
               "/><TEMPO BPM=\"12" + std::to_string(i % 10) + "\"/></ENTRY>\n";
    };
    const auto entries = [&](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i) out += entry(i, "Song " + std::to_string(i));
        return out;
    };
    const std::string lists = "<PLAYLISTS><NODE TYPE=\"PLAYLIST\" NAME=\"Set\"><PLAYLIST><ENTRY><PRIMARYKEY TYPE=\"TRACK\" "
                              "KEY=\"C:/:Music/:s1.mp3\"/></ENTRY></PLAYLIST></NODE></PLAYLISTS>";
    const std::string padding(4000, 'p');
    struct Case {
        const char* what;
        std::string xml;
    };
    const Case cases[] = {
        {"plain, with a song listed again in the second half", "<NML><COLLECTION>" + entries(0, 40) + entry(3, "Again") +
                                                                  entries(40, 60) + "</COLLECTION>" + lists + "</NML>"},
        {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><NML><COLLECTION>" + entries(0, 30) + entry(31, "Caf\xe9") +
                           entries(32, 60) + "</COLLECTION>" + lists + "</NML>"},
        {"the middle in a comment that holds an entry", "<NML><COLLECTION>" + entries(0, 10) + "<!-- " + padding + " <ENTRY TITLE=\"no\"> " +
                                                           padding + " -->" + entries(10, 12) + "</COLLECTION></NML>"},
        {"the middle inside an entry around another", "<NML><COLLECTION>" + entries(0, 10) + "<ENTRY TITLE=\"outer\"><INFO GENRE=\"" +
                                                         padding + "\"/>" + entry(50, "inner") +
                                                         "<LOCATION VOLUME=\"C:\" DIR=\"/:Music/:\" FILE=\"outer.mp3\"/></ENTRY>" +
                                                         entries(10, 12) + "</COLLECTION></NML>"},
        {"the middle in a second collection", "<NML><COLLECTION>" + entries(0, 10) + "</COLLECTION><COLLECTION>" + entries(10, 40) +
                                                  "</COLLECTION>" + lists + "</NML>"},
        {"playlists before the collection count, not after", "<NML>" + lists + "<COLLECTION>" + entries(0, 40) + "</COLLECTION>" +
                                                                 "<PLAYLISTS/></NML>"},
        {"a byte that is not UTF-8 in the second half", "<NML><COLLECTION>" + entries(0, 30) + entry(30, "Bad \xff") + entries(31, 33) +
                                                           "</COLLECTION></NML>"},
        {"a damaged attribute name in the second half",
         "<NML><COLLECTION>" + entries(0, 30) + std::regex_replace(entry(30, "x"), std::regex(" FILE="), " FI\x96LE=") +
             entries(31, 33) + "</COLLECTION></NML>"},
        {"a control character in the second half", "<NML><COLLECTION>" + entries(0, 30) + entry(30, "Bad \x1b") + entries(31, 33) +
                                                       "</COLLECTION></NML>"},
        {"a damaged element name in the first half", "<NML><COLLECTION>" + entries(0, 3) + "<ENT\xC2\xA0RY TITLE=\"a\"/>" +
                                                         entries(3, 40) + "</COLLECTION></NML>"},
        {"an error in the first half", "<NML><COLLECTION>" + entries(0, 3) + "<ENTRY TITLE=\"a\" TITLE=\"b\"/>" + entries(3, 40) +
                                           "</COLLECTION></NML>"},
        {"cut off in the second half", "<NML><COLLECTION>" + entries(0, 40)},
        {"a second root after the collection", "<NML><COLLECTION>" + entries(0, 40) + "</COLLECTION></NML><NML/>"},
    };
    const auto dump = [](const NmlRead& r) {
        QStringList out;
        for (const auto& [key, t] : r.songs)
            out << QStringList{key, t->path, t->title, t->artist, t->album, QString::number(t->bpm), t->key, QString::number(t->playcount),
                               t->genre}
                       .join('|');
        out << QString::fromUtf8(r.playlists);
        return out;
    };
    const auto attempt = [&](const QString& path, qint64 halves_from) -> std::pair<QStringList, std::string> {
        try {
            return {dump(read_nml_file(path, drive_labels(), nullptr, true, halves_from)), {}};
        } catch (const std::exception& x) {
            return {{}, x.what()};
        }
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const QString path = in_tmp("halves.nml");
        put_file(path, QByteArray::fromStdString(k.xml));
        const auto one = attempt(path, 0);
        const auto two = attempt(path, 1);
        EXPECT_EQ(two.first, one.first);
        EXPECT_EQ(two.second, one.second);
        EXPECT_TRUE(one.first.size() > 1 || !one.second.empty()) << "the case reads no song";
    }
    // The case with a song listed twice keeps it at its first place with its later record.
    put_file(in_tmp("halves.nml"), QByteArray::fromStdString(cases[0].xml));
    const NmlRead r = read_nml_file(in_tmp("halves.nml"), drive_labels(), nullptr, true, 1);
    ASSERT_EQ(r.songs.size(), 60u);
    EXPECT_EQ(r.songs.value_at(3)->title, "Again");
}

}  // namespace
}  // namespace quarlo::test
