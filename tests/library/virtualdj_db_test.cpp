// VirtualDJ's databases, lists, home folder and stamp, and the streaming XML reader under them.
#include "library/collections_fixture.h"
#include "library/virtualdj_db.h"
#include "library/xml_stream.h"

#include "core/settings.h"
#include "text/keys.h"

#include <QBuffer>
#include <gtest/gtest.h>
#include <regex>

namespace quarlo::test {
namespace {

using namespace library;
using namespace djfiles;

TrackMap songs_of(const QByteArray& xml) {
    QBuffer b;
    b.setData(xml);
    b.open(QIODevice::ReadOnly);
    return virtualdj_db::read_database(b, volume_roots());
}

TEST(VirtualDj, TempoInSecondsPerBeatOrBeatsPerMinute) {
    const std::pair<const char*, double> cases[] = {
        {"0.5", 120.0}, {"0.468", 128.21}, {"128", 128.0}, {"2", 0.0}, {"0.2", 0.0},
        {"300", 0.0},   {"30", 0.0},       {"", 0.0},      {"x", 0.0}, {" 0.5 ", 120.0},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(virtualdj_db::_bpm(QString(in)), out) << in;
}

class VirtualDjFiles : public CollectionsTest {
protected:
    QString vdj() const { return home() + "/Documents/VirtualDJ"; }
    QString song(const QString& rel) const { return c + rel; }
    CollectionPtr get(const TrackMap& m, const QString& native) const {
        const CollectionPtr* t = m.find(path_key(native));
        return t ? *t : nullptr;
    }
};

TEST_F(VirtualDjFiles, SongsOfADatabase) {
    const TrackMap m = songs_of(vdj_database({
        {.path = "C:\\Music\\a.mp3", .size = "123", .tags_bpm = "0.5", .title = "A & B", .artist = "Art", .album = "Alb",
         .genre = "House", .key = "Am", .plays = "4", .bitrate = "320.0"},
        {.path = "C:\\Music\\b.MP3", .size = "", .tags_bpm = "", .title = "B", .plays = "3.0", .bitrate = "5000",
         .scan_bpm = "0.468", .scan_key = "8A"},
        {.path = "C:\\Music\\c.flac", .tags_bpm = "2", .bitrate = "0"},
        {.path = "C:\\Music\\stems.vdjstems"},
        {.path = "C:\\Music\\sample.vdjsample"},
        {.path = "C:/Music//x/../d.wav", .tags_bpm = "128"},
        {.path = ""},
    }));
    ASSERT_EQ(m.size(), 4u);
    const CollectionPtr a = get(m, song("Music/a.mp3"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->title, "A & B");
    EXPECT_EQ(a->artist, "Art");
    EXPECT_EQ(a->album, "Alb");
    EXPECT_EQ(a->genre, "House");
    EXPECT_EQ(a->bpm, 120.0);
    EXPECT_EQ(a->key, keys::normalize_key_text("Am"));
    EXPECT_EQ(a->playcount, 4);
    EXPECT_EQ(a->bitrate, 320);
    EXPECT_EQ(a->size, 123);
    const CollectionPtr b = get(m, song("Music/b.MP3"));
    EXPECT_EQ(b->bpm, 128.21);
    EXPECT_EQ(b->key, keys::normalize_key_text("8A"));
    EXPECT_EQ(b->playcount, 0);
    EXPECT_EQ(b->bitrate, 0);
    EXPECT_EQ(b->size, 0);
    EXPECT_EQ(get(m, song("Music/c.flac"))->bpm, 0.0);
    EXPECT_EQ(get(m, song("Music/c.flac"))->bitrate, 0);
    EXPECT_EQ(get(m, song("Music/d.wav"))->bpm, 128.0);

    // A Song without Tags: names empty, the tempo from the Scan.
    const TrackMap bare = songs_of(R"(<VirtualDJ_Database><Song FilePath="C:\e.mp3"><Scan Bpm="0.5" Key="F#"/>
        <Other><Tags Title="not the Song's own"/></Other></Song></VirtualDJ_Database>)");
    const CollectionPtr e = get(bare, song("e.mp3"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->title, "");
    EXPECT_EQ(e->bpm, 120.0);
    EXPECT_EQ(e->key, keys::normalize_key_text("F#"));
}

TEST_F(VirtualDjFiles, MalformedDocumentsAreRefused) {
    const char* bad[] = {
        "",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"/>",  // cut off
        "<VirtualDJ_Database><Song FilePath=\"C:\\&bogus;.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"a\" FilePath=\"b\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=C:\\a.mp3/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"a<b\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database/><Second/>",
        "text<VirtualDJ_Database/>",
        "<!DOCTYPE d [<!ENTITY a \"aaaa\">]><VirtualDJ_Database><Song FilePath=\"C:\\&a;.mp3\"/></VirtualDJ_Database>",
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><VirtualDJ_Database/>",
        "\xFF\xFE<\0V\0/\0>\0",
        // References that stand for no character.
        "<VirtualDJ_Database><Song FilePath=\"&#xD800;\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"&#x110000;\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\">&#xFFFE;</Song></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"&#X8;\"/></VirtualDJ_Database>",
        // A bad byte would leave a path no file has: the song would be lost without a word.
        "<VirtualDJ_Database><Song FilePath=\"C:\\\xD7.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\">\xC3\x28</Song></VirtualDJ_Database>",
        // Names hold name characters only, each whole: a damaged name would lose its song.
        "<VirtualDJ_Database><Song File\x96Path=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song \xCC\x81" "FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",  // a mark cannot start one
        "<VirtualDJ_Database><Song File\xE2\x80\xA8Path=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><So\x7Fng FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song File!Path=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d><Song File\xD7Path=\"C:\\a.mp3\"/></d>",
        // A control character in the markup: in a name, between the parts of a tag, outside the root.
        "<VirtualDJ_Database><So\x08ng FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><\x08Song FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song File\x08Path=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song\x08" "FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song \x08 FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath\x08=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\x08\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"\x08/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"/\x08></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"></Song\x08></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"></\x08Song></VirtualDJ_Database>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d><Song File\x02Path=\"C:\\a.mp3\"/></d>",
        "\x08<VirtualDJ_Database/>",
        "<VirtualDJ_Database/>\x1F",
    };
    for (const char* x : bad) EXPECT_THROW(songs_of(QByteArray(x)), XmlStreamError) << x;
    // A zero byte, which only damage leaves: in a name, a value, a text, character data, a
    // comment, an instruction, the declaration; and a run of control bytes too long for a tag in
    // what is never read.
    const std::string zeros[] = {
        "<VirtualDJ_Database><Song File#Path=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a#.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\">#</Song></VirtualDJ_Database>",
        "<VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"><![CDATA[#]]></Song></VirtualDJ_Database>",
        "<VirtualDJ_Database><!-- # --><Song FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><?pi #?><Song FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<?xml version=\"1.0#\"?><VirtualDJ_Database><Song FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><!-- @ --><Song FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
        "<VirtualDJ_Database><?pi @?><Song FilePath=\"C:\\a.mp3\"/></VirtualDJ_Database>",
    };
    for (std::string x : zeros) {
        EXPECT_NO_THROW(songs_of(QByteArray::fromStdString(std::regex_replace(x, std::regex("[#@]"), "")))) << x;
        x = std::regex_replace(x, std::regex("#"), std::string(1, '\0'));
        x = std::regex_replace(x, std::regex("@"), std::string(XmlStream::MAX_CONTROL_RUN + 1, '\x08'));
        EXPECT_THROW(songs_of(QByteArray::fromStdString(x)), XmlStreamError) << x;
    }
    // Deep nesting stops at a limit rather than at the stack's end.
    QByteArray deep;
    for (int i = 0; i < 100000; ++i) deep += "<a>";
    EXPECT_THROW(songs_of(deep), XmlStreamError);
    // What well-formed files may hold.
    const TrackMap ok = songs_of(
        "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<!-- a comment --><?pi x?>"
        "<VirtualDJ_Database Version='8'><Folder \xD7\xA9\xD7\x9D='\xD7\x90' a\xC2\xB7" "b\xCC\x81='1' _x.y-z:9='\t2\r\n'>"
        "<Song FilePath='C:\\&#x5E9;&amp;&#65;.mp3'\n FileSize = \"7\" Title='a\tb'>"
        "<![CDATA[<not markup>]]>text\t</Song></Folder></VirtualDJ_Database >\n");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_EQ((*ok.begin()).second->path, c + QString::fromUtf8("ש&A.mp3"));
    EXPECT_EQ((*ok.begin()).second->size, 7);
    // Latin-1 when the declaration says so.
    const TrackMap latin =
        songs_of("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d><Song Caf\xE9=\"\x85\" FilePath=\"C:\\caf\xE9.mp3\"/></d>");
    EXPECT_TRUE(get(latin, song(QString::fromUtf8("café.mp3"))));
}

// Every control character but tab and line ends, written as it is or by a reference, reads as a
// space inside a value and a text (character data too); the markup around it is unchanged.
TEST_F(VirtualDjFiles, ControlCharactersInValuesReadAsSpaces) {
    for (int code = 0; code < 0x20; ++code) {
        if (code == '\t' || code == '\n' || code == '\r') continue;
        const QByteArray forms[] = {QByteArray(1, char(code)), "&#" + QByteArray::number(code) + ";",
                                    "&#x" + QByteArray::number(code, 16) + ";"};
        for (const QByteArray& form : forms) {
            if (form == QByteArray(1, '\0')) continue;  // damage, not a writer's slip
            SCOPED_TRACE("character " + std::to_string(code) + " as " + (form.size() == 1 ? std::string("a byte") : form.toStdString()));
            const QByteArray cdata = form.size() == 1 ? "<![CDATA[" + form + "]]>" : QByteArray();
            for (const QByteArray& head : {QByteArray(), QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")}) {
                const TrackMap m = songs_of(head + "<d><Song FilePath=\"C:\\a" + form + "b.mp3\"><Tags Title='" + form +
                                            "'/>t" + form + cdata + "</Song></d>");
                ASSERT_EQ(m.size(), 1u);
                EXPECT_EQ((*m.begin()).second->path, song("a b.mp3"));
                EXPECT_EQ((*m.begin()).second->title, " ");
            }
        }
    }
    // Tab and line ends keep their meaning: written in a value they read as spaces, by a
    // reference as themselves.
    const TrackMap m = songs_of("<d><Song FilePath='C:\\a.mp3'><Tags Title='1\t2&#9;3&#10;4'/></Song></d>");
    EXPECT_EQ((*m.begin()).second->title, "1 2\t3\n4");
}

// A real database with a backspace in a comment is read whole, and the log tells once where the
// first control character stood.
TEST_F(VirtualDjFiles, ADatabaseWithControlCharactersIsReadWholeAndToldOnce) {
    const QByteArray db = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<VirtualDJ_Database Version=\"6\">\r\n"
                          " <Song FilePath=\"C:\\Music\\a.mp3\" FileSize=\"7\">\r\n"
                          "  <Tags Author=\"Art\x08ist\" Title=\"T&#8;i&#x1F;tle\" />\r\n"
                          "  <Comment>good\x08 one</Comment>\r\n </Song>\r\n"
                          " <Song FilePath=\"C:\\Music\\b\x01.mp3\"><Comment><![CDATA[x\x0C]]>&#x7;</Comment></Song>\r\n"
                          "</VirtualDJ_Database>\r\n";
    const QString path = vdj() + "/database.xml";
    write_file(path, db);
    LogCapture log;
    const CollectionData d = virtualdj_db::load(vdj());
    ASSERT_EQ(d.songs.size(), 2u);
    const CollectionPtr a = get(d.songs, song("Music/a.mp3"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->artist, "Art ist");
    EXPECT_EQ(a->title, "T i tle");
    EXPECT_EQ(a->size, 7);
    EXPECT_TRUE(get(d.songs, song("Music/b .mp3")));
    EXPECT_EQ(log.count("virtualdj: " + path + " holds 7 control characters in its values, read as spaces (the first at byte " +
                            QString::number(db.indexOf('\x08')) + ", line 4)",
                        "WARNING"),
              1);
    EXPECT_EQ(log.count("virtualdj: ", "WARNING"), 1);
    EXPECT_EQ(log.count("virtualdj: reading", "ERROR"), 0);

    // One character alone, in a file with no line end before it.
    write_file(path, "<VirtualDJ_Database><Song FilePath=\"C:\\Music\\a.mp3\"><Comment>\x08</Comment></Song></VirtualDJ_Database>");
    LogCapture one;
    EXPECT_EQ(virtualdj_db::read_database(path).size(), 1u);
    EXPECT_EQ(one.count("virtualdj: " + path + " holds 1 control character in its values, read as a space (the first at byte 61, line 1)",
                        "WARNING"),
              1);
    // None, nothing told.
    write_file(path, vdj_database({{.path = "C:\\Music\\a.mp3"}}));
    LogCapture none;
    EXPECT_EQ(virtualdj_db::read_database(path).size(), 1u);
    EXPECT_EQ(none.count("virtualdj: ", "WARNING"), 0);
}

// A block of damage over songs, or a NUL byte, is refused, not read as a shorter database; a
// writer's stray control bytes still read as spaces.
TEST_F(VirtualDjFiles, CrashDamageIsRefusedAndStrayControlBytesAreNot) {
    std::vector<VdjSong> songs;
    for (int i = 1; i <= 20; ++i)
        songs.push_back({.path = QString("C:\\Music\\s%1.mp3").arg(i), .title = QString("Title %1").arg(i, 2, 10, QChar('0'))});
    const QString path = vdj() + "/database.xml";
    expect_control_bytes(control_bytes(vdj_database(songs), "Title 03", "Title 12", "</VirtualDJ_Database>"), path, 20,
                         "virtualdj: " + path, [&] { return virtualdj_db::read_database(path).size(); });
}

TEST_F(VirtualDjFiles, ListsInEveryForm) {
    const QString lists = vdj() + "/Playlists";
    QDir().mkpath(lists);
    write_file(lists + "/forms.m3u",
               "\xEF\xBB\xBF#EXTM3U\r\n#EXTVDJ:<filesize>1</filesize>\r\n\r\nC:\\Music\\a.mp3\n  C:/Music//b.mp3  \r"
               "sub\\c.mp3\r\n..\\..\\d.mp3\n\\Root\\e.mp3\n\\\\nas\\share\\f.mp3\nbad\xFF.mp3\n#end");
    LogCapture log;
    const QStringList got = virtualdj_db::read_m3u(lists + "/forms.m3u");
    // The bad byte is told with the list's name and what counted of it.
    EXPECT_EQ(log.count("virtualdj: list " + lists + "/forms.m3u has bytes that are not UTF-8 (the first at byte 137); 7 songs",
                        "WARNING"),
              1);
    const QStringList want = {song("Music/a.mp3"),
                              song("Music/b.mp3"),
                              vdj() + "/Playlists/sub/c.mp3",
                              home() + "/Documents/d.mp3",
                              song("Root/e.mp3"),
                              "\\\\nas\\share\\f.mp3",
                              vdj() + "/Playlists/bad" + QChar(0xFFFD) + ".mp3"};
    EXPECT_EQ(got, want);
    EXPECT_TRUE(virtualdj_db::read_m3u(lists + "/missing.m3u").isEmpty());
}

// Lists saved as UTF-16 are read as such; a line with a zero character names no file (the system
// would take the name only up to it, which is the list's own folder here).
TEST_F(VirtualDjFiles, Utf16ListsAndLinesCutByAZero) {
    const QString lists = vdj() + "/Playlists";
    QDir().mkpath(lists);
    const QString text = QString::fromUtf8("#EXTM3U\r\nC:\\Music\\שיר.mp3\r\nsub\\c.mp3\r\n");
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (const QChar ch : text) {
        le.append(char(ch.unicode() & 0xFF)).append(char(ch.unicode() >> 8));
        be.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xFF));
    }
    const QStringList want = {song(QString::fromUtf8("Music/שיר.mp3")), vdj() + "/Playlists/sub/c.mp3"};
    write_file(lists + "/le.m3u", le);
    EXPECT_EQ(virtualdj_db::read_m3u(lists + "/le.m3u"), want);
    write_file(lists + "/be.m3u", be);
    LogCapture log;
    EXPECT_EQ(virtualdj_db::read_m3u(lists + "/be.m3u"), want);
    EXPECT_EQ(log.count("virtualdj: list"), 0);  // UTF-16 is no bad UTF-8

    static const char zero[] = "C:\\Music\\a.mp3\n\0\n\0hidden.mp3\nsub\\x.mp3\0.txt\n";
    write_file(lists + "/zero.m3u", QByteArray(zero, sizeof zero - 1));
    EXPECT_EQ(virtualdj_db::read_m3u(lists + "/zero.m3u"), QStringList({song("Music/a.mp3")}));
}

TEST_F(VirtualDjFiles, HomeWithDrivesHistoryAndPlaylists) {
    const QString d = fake_drives().add_drive("D:", DriveKind::Removable);
    const QString e = fake_drives().add_drive("E:", DriveKind::Removable);
    write_file(vdj() + "/database.xml", vdj_database({{.path = "C:\\Music\\a.mp3", .title = "A home"},
                                                       {.path = "D:\\Gig\\b.mp3", .title = "B home"}}));
    write_file(d + "VirtualDJ/database.xml", vdj_database({{.path = "D:\\Gig\\b.mp3", .title = "B drive"}}));
    write_file(e + "VirtualDJ/database.xml", "<VirtualDJ_Database><Song FilePath=\"E:\\x.mp3\"/>");  // cut off
    write_file(vdj() + "/History/2024-05-02.m3u", m3u({}));
    write_file(vdj() + "/History/2024-05-01.m3u", m3u({"C:\\Music\\a.mp3", "D:\\Gig\\b.mp3"}));
    write_file(vdj() + "/History/notes.txt", "x");
    write_file(vdj() + "/Playlists/Warmup.m3u", m3u({"C:\\Music\\a.mp3", "C:\\Music\\a.mp3"}));
    write_file(vdj() + "/Playlists/Sidelist.m3u", m3u({"C:\\Music\\a.mp3"}));
    write_file(vdj() + "/Playlists/default.m3u", m3u({"C:\\Music\\a.mp3"}));

    EXPECT_EQ(virtualdj_db::databases(vdj()),
              QStringList({vdj() + "/database.xml", d + "VirtualDJ/database.xml", e + "VirtualDJ/database.xml"}));
    LogCapture log;
    const CollectionData data = virtualdj_db::load(vdj());
    EXPECT_EQ(log.count("virtualdj: reading " + e + "VirtualDJ/database.xml", "ERROR"), 1);
    EXPECT_EQ(data.unread, QStringList({e + "VirtualDJ/database.xml"}));
    EXPECT_EQ(log.count(QString("virtualdj: 2 songs, 1 sets from ") + vdj(), "INFO"), 1);
    ASSERT_EQ(data.songs.size(), 2u);
    EXPECT_EQ((*data.songs.find(path_key(d + "Gig/b.mp3")))->title, "B drive");
    ASSERT_EQ(data.history.size(), 1u);
    EXPECT_EQ(data.history[0], (HistorySet{"VirtualDJ 2024-05-01", {song("Music/a.mp3"), d + "Gig/b.mp3"}}));
    ASSERT_EQ(data.playlists.size(), 1u);
    EXPECT_EQ(*data.playlists.find(path_key(song("Music/a.mp3"))), QStringList({"Warmup", "Warmup"}));

    // The stamp: equal while nothing changes; a touched database makes it differ.
    const Stamp before = virtualdj_db::stamp(vdj());
    EXPECT_EQ(before.size(), 8u);  // three databases, two day lists, three play lists
    EXPECT_EQ(virtualdj_db::stamp(vdj()), before);
    set_mtime(d + "VirtualDJ/database.xml", 5000);
    EXPECT_NE(virtualdj_db::stamp(vdj()), before);
    EXPECT_TRUE(virtualdj_db::is_history_file(before[3].path));
    EXPECT_FALSE(virtualdj_db::is_history_file(before[5].path));

    // A home folder on a drive's root is read once.
    EXPECT_EQ(virtualdj_db::databases(d + "VirtualDJ"), QStringList({d + "VirtualDJ/database.xml", e + "VirtualDJ/database.xml"}));
    EXPECT_EQ(virtualdj_db::databases(vdj(), false), QStringList({vdj() + "/database.xml"}));
}

TEST_F(VirtualDjFiles, HomeFolderCandidatesInOrder) {
    Settings settings(in_tmp("settings.json"));
    EXPECT_FALSE(virtualdj_db::find_home(&settings));
    const QString onedrive = home() + "/OneDrive - Personal/Dokumente/VirtualDJ";
    write_file(onedrive + "/database.xml", vdj_database({}));
    EXPECT_EQ(virtualdj_db::find_home(&settings), onedrive);
    const QString mac = home() + "/Library/Application Support/VirtualDJ";
    write_file(mac + "/database.xml", vdj_database({}));
    EXPECT_EQ(virtualdj_db::find_home(&settings), mac);
    write_file(vdj() + "/database.xml", vdj_database({}));
    EXPECT_EQ(virtualdj_db::find_home(nullptr), vdj());
    const QString registered = in_tmp("Registered VDJ");
    write_file(registered + "/database.xml", vdj_database({}));
    fake_os().registry[{"Software\\VirtualDJ", "HomeFolder"}] = registered;
    EXPECT_EQ(virtualdj_db::find_home(&settings), registered);
    // A chosen folder without a database gives way to the next candidate.
    settings.set("vdj_dir", in_tmp("empty").toStdString());
    EXPECT_EQ(virtualdj_db::find_home(&settings), registered);
    write_file(in_tmp("empty/database.xml"), vdj_database({}));
    EXPECT_EQ(virtualdj_db::find_home(&settings), in_tmp("empty"));
}

}  // namespace
}  // namespace quarlo::test
