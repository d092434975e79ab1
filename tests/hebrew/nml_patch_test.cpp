// The patch of Traktor's collection: escaping, attribute setting, which entries change and by
// how much (compared byte for byte), the queue and the backups, and what bad files leave behind.
#include "hebrew/errors.h"
#include "hebrew/nml_patch.h"
#include "hebrew/phase.h"
#include "library/traktor_nml.h"
#include "nml_fixture.h"
#include "support/planted_link.h"
#include "support/temp_env.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QFileInfo>
#include <QThread>

namespace quarlo::hebtag {
namespace {

using test::expand;

class Patch : public test::HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        test::drives().reset();
        c = test::drives().add_drive(QStringLiteral("C:"));
        e = test::drives().add_drive(QStringLiteral("E:"), DriveKind::Removable, QStringLiteral("My USB"));
        nml = dir.path() + QStringLiteral("/collection.nml");
    }
    void TearDown() override {
        _set_phase_hook(nullptr);
        test::drives().reset();
        HebrewTest::TearDown();
    }
    QStringList backups() const {
        return QDir(_collection_backup_dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QString c, e, nml;
};

TEST(XmlAttr, EscapesForADoubleQuotedAttribute) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("Rock & Roll"), QStringLiteral("Rock &amp; Roll")},
        {QStringLiteral("<b>"), QStringLiteral("&lt;b&gt;")},
        {QStringLiteral("say \"hi\""), QStringLiteral("say &quot;hi&quot;")},
        {QStringLiteral("it's"), QStringLiteral("it's")},
        {QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        // Line ends and tabs survive a reader's attribute normalisation only as references.
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a&#9;b&#10;c&#13;d")},
        // Characters XML forbids are dropped rather than written into the collection.
        {QString::fromUtf16(u"x\u0001y\u001Fz\uFFFE\uFFFF"), QStringLiteral("xyz")},
        {QString(QChar(0xD800)) + QStringLiteral("a"), QStringLiteral("a")},
        {QString::fromUtf16(u"שיר \U0001F3B5"), QString::fromUtf16(u"שיר \U0001F3B5")},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(_xml_attr(in), want) << in.toStdString();
}

TEST(SetAttr, ReplacesTheFirstExactAttributeOrAddsIt) {
    struct Case {
        const char* tag;
        const char* name;
        QString value;
        const char* want;
    } cases[] = {
        {"<ENTRY TITLE=\"old\" ARTIST=\"a\">", "TITLE", QStringLiteral("new"), "<ENTRY TITLE=\"new\" ARTIST=\"a\">"},
        // A longer name ending in the same letters is not the attribute.
        {"<ENTRY SUBTITLE=\"s\" TITLE=\"old\">", "TITLE", QStringLiteral("n"), "<ENTRY SUBTITLE=\"s\" TITLE=\"n\">"},
        {"<ENTRY SUBTITLE=\"s\">", "TITLE", QStringLiteral("n"), "<ENTRY SUBTITLE=\"s\" TITLE=\"n\">"},
        {"<ENTRY title=\"x\">", "TITLE", QStringLiteral("n"), "<ENTRY title=\"x\" TITLE=\"n\">"},
        {"<ENTRY\r\n\tTITLE=\"\">", "TITLE", QStringLiteral("n"), "<ENTRY\r\n\tTITLE=\"n\">"},
        {"<ALBUM OF_TRACKS=\"1\"/>", "TITLE", QStringLiteral("t"), "<ALBUM OF_TRACKS=\"1\" TITLE=\"t\"/>"},
        {"<ALBUM/>", "TITLE", QStringLiteral("t"), "<ALBUM TITLE=\"t\"/>"},
        // The value goes in literally, escaped, never read as a pattern.
        {"<ENTRY TITLE=\"old\">", "TITLE", QStringLiteral("\\1 $1 & \"q\""), "<ENTRY TITLE=\"\\1 $1 &amp; &quot;q&quot;\">"},
        {"<ENTRY ARTIST=\"a\"", "TITLE", QStringLiteral("n"), "<ENTRY ARTIST=\"a\""},
        // Any spelling XML allows: white space around '=', single quotes (kept, with an apostrophe
        // of the new value escaped for them).
        {"<ENTRY TITLE = \"old\">", "TITLE", QStringLiteral("n"), "<ENTRY TITLE = \"n\">"},
        {"<ENTRY\tTITLE\t=\r\n\"old\"/>", "TITLE", QStringLiteral("n"), "<ENTRY\tTITLE\t=\r\n\"n\"/>"},
        {"<ENTRY TITLE='old'>", "TITLE", QStringLiteral("it's \"q\""), "<ENTRY TITLE='it&apos;s &quot;q&quot;'>"},
        {"<ENTRY A='1' TITLE = 'old' B=\"2\">", "TITLE", QStringLiteral("n"), "<ENTRY A='1' TITLE = 'n' B=\"2\">"},
        // A name inside another attribute's value is no attribute.
        {"<ENTRY ARTIST=' TITLE=\"x\"' TITLE=\"old\">", "TITLE", QStringLiteral("n"), "<ENTRY ARTIST=' TITLE=\"x\"' TITLE=\"n\">"},
        {"<ENTRY ARTIST=' TITLE=\"x\"'>", "TITLE", QStringLiteral("n"), "<ENTRY ARTIST=' TITLE=\"x\"' TITLE=\"n\">"},
        {"<ENTRY COMMENT=\"a > TITLE='b'\" TITLE='old'>", "TITLE", QStringLiteral("n"), "<ENTRY COMMENT=\"a > TITLE='b'\" TITLE='n'>"},
        // Attributes the walk cannot read to the tag's end might hide the name: nothing is added.
        {"<ENTRY BROKEN TITLE=\"old\">", "TITLE", QStringLiteral("n"), "<ENTRY BROKEN TITLE=\"old\">"},
        {"<ENTRY A=\"1\"TITLE=\"old\">", "TITLE", QStringLiteral("n"), "<ENTRY A=\"1\"TITLE=\"old\">"},
        {"", "TITLE", QStringLiteral("n"), ""},
    };
    for (const Case& k : cases)
        EXPECT_EQ(_set_attr(k.tag, k.name, k.value), QByteArray(k.want)) << k.tag;
    EXPECT_EQ(_set_attr("<ENTRY TITLE=\"old\">", "TITLE", QStringLiteral("שיר")), QByteArray("<ENTRY TITLE=\"שיר\">"));
}

// Every kind of entry the patch meets, with the pieces it must change marked: Windows line ends,
// a byte-order mark, an entry without TITLE or ALBUM, "&amp;" in a folder, a volume label in
// another case, two entries of one file, playlist entries, a self-closed entry, an unknown volume,
// an entry without FILE, and an entry that is not queued.
const QByteArray TABLE =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n"
    "<NML VERSION=\"19\"><HEAD COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\r\n"
    "<COLLECTION ENTRIES=\"11\">\r\n"
    "<ENTRY MODIFIED_DATE=\"2024/1/1\" TITLE=\"[[Old One||שיר אחד]]\" ARTIST=\"[[Old A||זמר &amp; &lt;x&gt; &quot;q&quot; it's]]\">\r\n"
    "<LOCATION DIR=\"/:Music/:\" FILE=\"one.mp3\" VOLUME=\"C:\" VOLUMEID=\"c\"></LOCATION>\r\n"
    "<ALBUM TRACK=\"1\" TITLE=\"[[Old Album||אלבום]]\"></ALBUM>\r\n<INFO BITRATE=\"320000\"></INFO>\r\n</ENTRY>\r\n"
    "<ENTRY ARTIST=\"[[x||Two A]]\" AUDIO_ID=\"AB\"[[|| TITLE=\"Two\"]]>\r\n"
    "<LOCATION DIR=\"/:Music/:\" FILE=\"two.mp3\" VOLUME=\"C:\"></LOCATION>\r\n</ENTRY>\r\n"
    "<ENTRY TITLE=\"[[3||Three]]\" ARTIST=\"keep\"><LOCATION DIR=\"/:Rock &amp; Roll/:\" FILE=\"three.mp3\" VOLUME=\"C:\">"
    "</LOCATION><ALBUM TITLE=\"keep too\"></ALBUM></ENTRY>\r\n"
    "<ENTRY TITLE=\"[[4||Four]]\"><LOCATION DIR=\"/:\" FILE=\"four.mp3\" VOLUME=\"my usb\"></LOCATION></ENTRY>\r\n"
    "<ENTRY TITLE=\"[[5a||Five]]\"><LOCATION DIR=\"/:Music/:\" FILE=\"five.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n"
    "<ENTRY TITLE=\"[[5b||Five]]\"><LOCATION DIR=\"/:Music/:\" FILE=\"five.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n"
    "<ENTRY TITLE=\"self\" ARTIST=\"closed\"/>\r\n"
    "<ENTRY TITLE=\"[[6||Six]]\"><LOCATION DIR=\"/:Music/:\" FILE=\"six.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n"
    "<ENTRY TITLE=\"other disk\"><LOCATION DIR=\"/:Music/:\" FILE=\"one.mp3\" VOLUME=\"Other Disk\"></LOCATION></ENTRY>\r\n"
    "<ENTRY TITLE=\"no file\"><LOCATION DIR=\"/:Music/:\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n"
    "<ENTRY TITLE=\"not queued\"><LOCATION DIR=\"/:Music/:\" FILE=\"seven.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n"
    "</COLLECTION>\r\n<PLAYLISTS><NODE TYPE=\"PLAYLIST\" NAME=\"set\"><PLAYLIST ENTRIES=\"1\">"
    "<ENTRY TITLE=\"pl\"><PRIMARYKEY TYPE=\"TRACK\" KEY=\"C:/:Music/:one.mp3\"></PRIMARYKEY></ENTRY>"
    "</PLAYLIST></NODE></PLAYLISTS>\r\n</NML>\r\n";

TEST_F(Patch, ChangesOnlyTheQueuedValues) {
    test::write_bytes(nml, expand(TABLE, 0));
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"),
                      {QStringLiteral("שיר אחד"), QStringLiteral("זמר & <x> \"q\" it's"), QStringLiteral("אלבום")});
    // No ALBUM element: none is added.
    queue_for_traktor(c + QStringLiteral("Music/two.mp3"), {QStringLiteral("Two"), QStringLiteral("Two A"), QStringLiteral("Alb")});
    // Empty artist and album leave Traktor's own.
    queue_for_traktor(c + QStringLiteral("Rock & Roll/three.mp3"), {QStringLiteral("Three"), {}, {}});
    queue_for_traktor(e + QStringLiteral("four.mp3"), {QStringLiteral("Four"), {}, {}});
    queue_for_traktor(c + QStringLiteral("Music/five.mp3"), {QStringLiteral("Five"), {}, {}});
    queue_for_traktor(c + QStringLiteral("Music/six.mp3"), {QStringLiteral("Six"), {}, {}});
    queue_for_traktor(c + QStringLiteral("Music/missing.mp3"), {QStringLiteral("Gone"), {}, {}});
    const QDateTime before = QFileInfo(nml).lastModified();
    test::LogCapture log;

    EXPECT_EQ(apply_to_traktor(nml), 6);
    EXPECT_EQ(bytes(nml), expand(TABLE, 1));
    EXPECT_EQ(pending_count(), 0);  // songs the collection lacks leave the queue too
    EXPECT_EQ(log.count(QStringLiteral("Traktor collection: hebrew names updated for 6 of 7 songs")), 1);
    ASSERT_EQ(backups().size(), 1);
    const QString backup = QDir(_collection_backup_dir()).filePath(backups()[0]);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^collection \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d\\.nml$"))
                    .match(backups()[0]).hasMatch());
    EXPECT_EQ(bytes(backup), expand(TABLE, 0));
    EXPECT_EQ(QFileInfo(backup).lastModified(), before);
    EXPECT_FALSE(QFile::exists(nml + QStringLiteral(".srvn.tmp")));
}

// A control character Traktor wrote into a value the patch does not change is copied as it
// stands, as a byte or a reference, in the patched entry and around it; the collection then reads
// as before but for the queued names.
TEST_F(Patch, ControlCharactersInOtherValuesAreCopiedAsTheyStand) {
    const QByteArray table =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><COLLECTION ENTRIES=\"2\">\n"
        "<ENTRY COMMENT=\"cue\x08&#8;\" TITLE=\"[[Old\x01||\xD7\xA9\xD7\x99\xD7\xA8]]\" ARTIST=\"A\x1B\"><LOCATION DIR=\"/:Music/:\" "
        "FILE=\"one.mp3\" VOLUME=\"C:\"></LOCATION><ALBUM OF=\"&#x1F;\" TITLE=\"[[Al&#x1F;bum||\xD7\x90]]\"></ALBUM>"
        "<INFO GENRE=\"G\x02&#x7;x\"></INFO>note\x08</ENTRY>\n"
        "<ENTRY TITLE=\"keep\x08\"><LOCATION DIR=\"/:Music/:\" FILE=\"two.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"PLAYLIST\" NAME=\"Set\x02\"></NODE></PLAYLISTS></NML>\n";
    test::write_bytes(nml, expand(table, 0));
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"), {QStringLiteral("שיר"), {}, QStringLiteral("א")});
    EXPECT_EQ(apply_to_traktor(nml), 1);
    EXPECT_EQ(bytes(nml), expand(table, 1));
    const library::TrackMap after = library::load_nml(nml);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.value_at(0)->title, QStringLiteral("שיר"));
    EXPECT_EQ(after.value_at(0)->artist, QStringLiteral("A "));
    EXPECT_EQ(after.value_at(0)->album, QStringLiteral("א"));
    EXPECT_EQ(after.value_at(0)->genre, QStringLiteral("G  x"));
    EXPECT_EQ(after.value_at(1)->title, QStringLiteral("keep "));
}

// XML lets '>' stand unescaped in an attribute value: the patch must not take it for the end of
// the tag, in the entry, its location or its album, in either kind of quotes.
TEST_F(Patch, AnUnescapedGreaterThanInAValueIsNotTheEndOfTheTag) {
    const QByteArray table =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><COLLECTION ENTRIES=\"2\">\n"
        "<ENTRY COMMENT='a>b \"q\"' ARTIST=\"[[x>y||\xD7\x96]]\" TITLE=\"[[Old||\xD7\xA9\xD7\x99\xD7\xA8]]\">"
        "<LOCATION DIR=\"/:Mu>sic/:\" FILE=\"o>ne.mp3\" VOLUME=\"C:\"></LOCATION>"
        "<ALBUM OF=\"1>2\" TITLE=\"[[Al>bum||\xD7\x90]]\"></ALBUM></ENTRY>\n"
        "<ENTRY TITLE=\"keep>\"><LOCATION DIR=\"/:Music/:\" FILE=\"two.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "</COLLECTION>\n</NML>\n";
    test::write_bytes(nml, expand(table, 0));
    queue_for_traktor(c + QStringLiteral("Mu>sic/o>ne.mp3"), {QStringLiteral("שיר"), QStringLiteral("ז"), QStringLiteral("א")});
    EXPECT_EQ(apply_to_traktor(nml), 1);
    EXPECT_EQ(bytes(nml), expand(table, 1));
    const library::TrackMap after = library::load_nml(nml);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after.value_at(0)->title, QStringLiteral("שיר"));
    EXPECT_EQ(after.value_at(1)->title, QStringLiteral("keep>"));
}

// Each way XML lets an attribute be written, in the entry, its location and its album: one
// TITLE comes out, with the new name, and the collection reads as before but for the names.
TEST_F(Patch, AttributesAreFoundHoweverXmlSpellsThem) {
    const QByteArray table =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<NML VERSION=\"19\"><COLLECTION ENTRIES=\"7\">\n"
        "<ENTRY TITLE = \"[[Old 1||\xD7\x90]]\"><LOCATION DIR=\"/:Music/:\" FILE=\"1.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "<ENTRY TITLE='[[Old 2||it&apos;s]]' ARTIST = '[[a||&lt;b&gt; &amp; &quot;c&quot;]]'><LOCATION DIR=\"/:Music/:\" "
        "FILE=\"2.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "<ENTRY\r\n\tTITLE\t=\r\n\t'[[Old 3||\xD7\x92]]'\r\n><LOCATION DIR=\"/:Music/:\" FILE=\"3.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "<ENTRY ARTIST=' TITLE=\"x\"' TITLE=\"[[Old 4||\xD7\x93]]\"><LOCATION DIR=\"/:Music/:\" FILE=\"4.mp3\" VOLUME=\"C:\">"
        "</LOCATION></ENTRY>\n"
        "<ENTRY ARTIST=' TITLE=\"x\"'[[|| TITLE=\"\xD7\x94\"]]><LOCATION DIR=\"/:Music/:\" FILE=\"5.mp3\" VOLUME=\"C:\"></LOCATION>"
        "</ENTRY>\n"
        "<ENTRY COMMENT=\"a > TITLE='b'\" TITLE='[[Old 6||\xD7\x95]]'><LOCATION DIR=\"/:Music/:\" FILE=\"6.mp3\" VOLUME=\"C:\">"
        "</LOCATION></ENTRY>\n"
        "<ENTRY TITLE=\"[[Old 7||\xD7\x96]]\"><LOCATION DIR = '/:Music/:' FILE\t=\t'7.mp3' VOLUME\n=\n\"C:\"></LOCATION>"
        "<ALBUM TITLE = '[[Album||\xD7\x90\xD7\x9C]]' OF=\" TITLE='x'\"></ALBUM></ENTRY>\n"
        "</COLLECTION>\n</NML>\n";
    test::write_bytes(nml, expand(table, 0));
    const std::pair<const char*, QueueEntry> songs[] = {
        {"1.mp3", {{}, QStringLiteral("א"), {}, {}}},
        {"2.mp3", {{}, QStringLiteral("it's"), QStringLiteral("<b> & \"c\""), {}}},
        {"3.mp3", {{}, QStringLiteral("ג"), {}, {}}},
        {"4.mp3", {{}, QStringLiteral("ד"), {}, {}}},
        {"5.mp3", {{}, QStringLiteral("ה"), {}, {}}},
        {"6.mp3", {{}, QStringLiteral("ו"), {}, {}}},
        {"7.mp3", {{}, QStringLiteral("ז"), {}, QStringLiteral("אל")}},
    };
    for (const auto& [file, names] : songs)
        queue_for_traktor(c + QStringLiteral("Music/") + QLatin1String(file), {names.title, names.artist, names.album});
    ASSERT_EQ(apply_to_traktor(nml), 7);
    EXPECT_EQ(bytes(nml), expand(table, 1));
    const library::TrackMap after = library::load_nml(nml);
    ASSERT_EQ(after.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        const QueueEntry& want = songs[i].second;
        EXPECT_EQ(after.value_at(i)->title, want.title) << i;
        if (!want.artist.isEmpty()) {
            EXPECT_EQ(after.value_at(i)->artist, want.artist) << i;
        }
        if (!want.album.isEmpty()) {
            EXPECT_EQ(after.value_at(i)->album, want.album) << i;
        }
    }
}

// A collection the patch would leave unreadable (here one that does not read as it is: cut in
// an entry, or an entry without its end tag) is never written: the patch fails, saying why, the
// collection stays byte for byte, no backup is taken and the names stay queued.
TEST_F(Patch, APatchThatWouldNotReadBackLeavesTheCollection) {
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"), {QStringLiteral("New"), {}, {}});
    const QByteArray one = "<ENTRY TITLE=\"a\"><LOCATION DIR=\"/:Music/:\" FILE=\"one.mp3\" VOLUME=\"C:\"></LOCATION>";
    for (const QByteArray& broken : {"<NML><COLLECTION>\n" + one + "</ENTRY>\n<ENTRY TITLE=\"cut\"><LOCATION DIR=\"/:Mu",
                                     "<NML><COLLECTION>\n" + one + "\n" + one + "</ENTRY>\n</COLLECTION></NML>\n"}) {
        test::write_bytes(nml, broken);
        try {
            apply_to_traktor(nml);
            ADD_FAILURE() << "reported as patched: " << broken.toStdString();
        } catch (const FileError& e) {
            EXPECT_TRUE(QString::fromStdString(e.what()).contains(QStringLiteral("would not read back"))) << e.what();
        }
        EXPECT_EQ(bytes(nml), broken);
        EXPECT_EQ(pending_count(), 1);
        EXPECT_TRUE(backups().isEmpty());
        EXPECT_FALSE(QFile::exists(nml + QStringLiteral(".srvn.tmp")));
    }
}

// What the read-back check refuses: each fault forged into the edits of a right patch.
TEST_F(Patch, TheReadBackCheckRefusesAChangeThatDoesNotReadAsTheTagItWas) {
    const QByteArray before =
        "<NML VERSION=\"19\"><COLLECTION>\n"
        "<ENTRY TITLE=\"Old\" ARTIST=\"A\"><LOCATION DIR=\"/:Music/:\" FILE=\"one.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "<ENTRY ARTIST=\"B\"><LOCATION DIR=\"/:Music/:\" FILE=\"two.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n"
        "</COLLECTION></NML>\n";
    QueueMap queue;
    for (const char* f : {"Music/one.mp3", "Music/two.mp3"}) {
        const QString p = c + QString::fromLatin1(f);
        queue.insert_or_assign(_key(p), {p, QStringLiteral("New & <x>"), {}, {}});
    }
    const NmlPlan plan = _plan_patch(before, queue, library::drive_labels());
    ASSERT_EQ(plan.edits.size(), 2u);
    const std::optional<QString> none = _read_back_fault(before, plan.edits);
    EXPECT_FALSE(none.has_value()) << none.value_or(QString()).toStdString();

    const struct {
        const char* tag;  // in the place of the first entry's start tag
        const char* fault;
    } cases[] = {
        {"<ENTRY TITLE=\"Old\" ARTIST=\"A\" TITLE=\"New\">", "an attribute given twice"},
        {"<ENTRY TITLE=\"New\">", "is not the tag it was"},
        {"<ENTRY ARTIST=\"A\" TITLE=\"New\">", "is not the tag it was"},
        {"<ALBUM TITLE=\"New\" ARTIST=\"A\">", "is not the tag it was"},
        {"<ENTRY TITLE=\"<x>\" ARTIST=\"A\">", "does not read"},
        {"<ENTRY TITLE=\"New\" ARTIST=\"A\"/>", "is not the tag it was"},
    };
    for (const auto& k : cases) {
        std::vector<NmlEdit> edits = plan.edits;
        edits[0].text = k.tag;
        const std::optional<QString> fault = _read_back_fault(before, edits);
        ASSERT_TRUE(fault.has_value()) << k.tag;
        EXPECT_TRUE(fault->contains(QLatin1String(k.fault))) << k.tag << ": " << fault->toStdString();
    }
    // Right edits in a collection that does not read as a whole.
    const QByteArray cut = before.left(before.lastIndexOf("</COLLECTION>"));
    EXPECT_TRUE(_read_back_fault(cut, plan.edits).has_value());
}

// A link planted beside the collection at the patch's temporary name: the patched collection is
// a file of its own with the rights the collection had, and the linked file is as it was.
TEST_F(Patch, APatchNeverWritesThroughALinkAtItsTemporaryName) {
    test::write_bytes(nml, expand(TABLE, 0));
    ASSERT_TRUE(QFile::setPermissions(nml, QFileDevice::Permissions(0x6644)));
    const test::PlantedLink link(nml + QStringLiteral(".srvn.tmp"), dir.path() + QStringLiteral("/outside"));
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"), {QStringLiteral("New"), {}, {}});
    ASSERT_EQ(apply_to_traktor(nml), 1);
    EXPECT_TRUE(bytes(nml).contains("TITLE=\"New\""));
    EXPECT_EQ(QFile::permissions(nml) & 0x7077, QFileDevice::Permissions(0x6044));
    EXPECT_TRUE(link.untouched_by(nml));
    ASSERT_EQ(backups().size(), 1);
    EXPECT_EQ(bytes(QDir(_collection_backup_dir()).filePath(backups()[0])), expand(TABLE, 0));
}

TEST_F(Patch, NothingQueuedOrNothingFoundLeavesTheFile) {
    const QByteArray original = expand(TABLE, 0);
    test::write_bytes(nml, original);
    {
        test::LogCapture log;
        EXPECT_EQ(apply_to_traktor(nml), 0);
        EXPECT_TRUE(log.lines().isEmpty());
    }
    queue_for_traktor(c + QStringLiteral("Music/missing.mp3"), {QStringLiteral("x"), {}, {}});
    test::LogCapture log;
    EXPECT_EQ(apply_to_traktor(nml), 0);
    EXPECT_EQ(bytes(nml), original);
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_EQ(pending_count(), 0);
    EXPECT_EQ(log.count(QStringLiteral("Traktor collection: hebrew names updated for 0 of 1 songs")), 1);

    // No collection anywhere: the queue waits.
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"), {QStringLiteral("x"), {}, {}});
    test::drives().set_documents(dir.path() + QStringLiteral("/no documents"));
    EXPECT_EQ(apply_to_traktor(), 0);
    EXPECT_EQ(pending_count(), 1);
}

TEST_F(Patch, NamesQueuedDuringThePatchStayQueued) {
    test::write_bytes(nml, expand(TABLE, 0));
    const QString one = c + QStringLiteral("Music/one.mp3"), six = c + QStringLiteral("Music/six.mp3");
    queue_for_traktor(one, {QStringLiteral("שיר אחד"), QStringLiteral("זמר & <x> \"q\" it's"), QStringLiteral("אלבום")});
    queue_for_traktor(six, {QStringLiteral("Six"), {}, {}});
    static QString later;
    later = c + QStringLiteral("Music/later.mp3");
    static QString again;
    again = six;
    _set_phase_hook([](const char* phase, const QString&) {
        if (QByteArray(phase) != "collection before rename") return;
        queue_for_traktor(later, {QStringLiteral("L"), {}, {}});
        queue_for_traktor(again, {QStringLiteral("Six again"), {}, {}});
    });
    EXPECT_EQ(apply_to_traktor(nml), 2);
    const QueueMap left = _load_queue();
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.find(_key(six))->title, QStringLiteral("Six again"));
    EXPECT_TRUE(left.contains(_key(later)));
    EXPECT_FALSE(left.contains(_key(one)));
}

TEST_F(Patch, BadFilesChangeNothingAndKeepTheQueue) {
    const QString song = c + QStringLiteral("Music/one.mp3");
    queue_for_traktor(song, {QStringLiteral("New"), {}, {}});

    // Not UTF-8: an error, nothing written.
    QByteArray latin = expand(TABLE, 0);
    latin.replace("Old One", "Caf\xE9");
    test::write_bytes(nml, latin);
    EXPECT_THROW(apply_to_traktor(nml), FileError);
    EXPECT_EQ(bytes(nml), latin);
    EXPECT_EQ(pending_count(), 1);
    EXPECT_TRUE(backups().isEmpty());

    // Missing at the given path.
    EXPECT_THROW(apply_to_traktor(dir.path() + QStringLiteral("/none.nml")), FileError);
    EXPECT_EQ(pending_count(), 1);

    // The backup folder cannot be made: an error before the collection is touched.
    const QByteArray good = expand(TABLE, 0);
    test::write_bytes(nml, good);
    test::write_bytes(_collection_backup_dir(), "a file where the folder should be");
    EXPECT_THROW(apply_to_traktor(nml), FileError);
    EXPECT_EQ(bytes(nml), good);
    EXPECT_EQ(pending_count(), 1);
    QFile::remove(_collection_backup_dir());

    // A huge value is replaced like any other.
    const QByteArray huge(2 * 1024 * 1024, 'h');
    const QByteArray big = "<NML><COLLECTION>\n<ENTRY TITLE=\"" + huge +
                           "\"><LOCATION DIR=\"/:Music/:\" FILE=\"one.mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\n</COLLECTION></NML>\n";
    test::write_bytes(nml, big);
    EXPECT_EQ(apply_to_traktor(nml), 1);
    QByteArray want = big;
    want.replace("TITLE=\"" + huge + "\"", "TITLE=\"New\"");
    EXPECT_EQ(bytes(nml), want);
    EXPECT_EQ(pending_count(), 0);
}

TEST_F(Patch, ABackupOfTheSameSecondKeepsTheEarlierOne) {
    // Backups already taken in this second and the next two: the patch must not replace them.
    ASSERT_TRUE(QDir().mkpath(_collection_backup_dir()));
    const QDateTime now = QDateTime::currentDateTime();
    QStringList taken;
    for (int s = 0; s < 3; ++s) {
        taken << QStringLiteral("collection ") + now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
        test::write_bytes(QDir(_collection_backup_dir()).filePath(taken.last() + QStringLiteral(".nml")), "earlier");
    }
    test::write_bytes(nml, expand(TABLE, 0));
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"), {QStringLiteral("New"), {}, {}});
    ASSERT_EQ(apply_to_traktor(nml), 1);
    int earlier = 0, copies = 0;
    for (const QString& name : backups()) {
        const QByteArray b = bytes(QDir(_collection_backup_dir()).filePath(name));
        earlier += b == "earlier";
        if (b == expand(TABLE, 0)) {
            ++copies;
            EXPECT_TRUE(name.endsWith(QStringLiteral(" (2).nml"))) << name.toStdString();
        }
    }
    EXPECT_EQ(earlier, 3);
    EXPECT_EQ(copies, 1);
}

// Each patch adds a whole copy of the collection: only the newest ten and the newest of each of
// the last 31 days stay. Names of other forms are never touched.
TEST(PruneBackups, KeepsTheLastTenAndOnePerDayForAMonth) {
    const QDateTime now(QDate(2026, 3, 20), QTime(12, 0));
    auto at = [](const char* day, int hour, const char* more = "") {
        return QStringLiteral("collection %1 %2-00-00%3.nml").arg(QLatin1String(day)).arg(hour, 2, 10, QLatin1Char('0')).arg(QLatin1String(more));
    };
    QStringList names, gone;
    for (int h = 0; h < 12; ++h) names << at("2026-03-20", h);  // today: the newest ten stay
    gone << at("2026-03-20", 0) << at("2026-03-20", 1);
    // Yesterday: the newest of the day stays; " (2)" is the later of one second.
    names << at("2026-03-19", 23) << at("2026-03-19", 23, " (2)") << at("2026-03-19", 8);
    gone << at("2026-03-19", 23) << at("2026-03-19", 8);
    names << at("2026-02-18", 9) << at("2026-02-17", 9) << at("2025-12-01", 9);  // 30 days back stays
    gone << at("2026-02-17", 9) << at("2025-12-01", 9);
    names << QStringLiteral("collection.nml") << QStringLiteral("collection 2026-02-30 10-00-00.nml") << QStringLiteral("mine.nml")
          << QStringLiteral("collection 2025-01-01 10-00-00.nml.tmp");
    QStringList got = _backups_to_prune(names, now);
    got.sort();
    gone.sort();
    EXPECT_EQ(got, gone);
    // Fewer than ten old ones: all stay.
    EXPECT_TRUE(_backups_to_prune({at("2020-01-01", 1), at("2021-01-01", 1)}, now).isEmpty());
}

TEST_F(Patch, APatchLeavesABoundedSetOfBackups) {
    ASSERT_TRUE(QDir().mkpath(_collection_backup_dir()));
    const QDateTime start = QDateTime::currentDateTime().addDays(-60);
    for (int i = 0; i < 40; ++i)
        test::write_bytes(QDir(_collection_backup_dir()).filePath(start.addDays(i).toString(QStringLiteral("'collection 'yyyy-MM-dd HH-mm-ss'.nml'"))),
                          "old");
    test::write_bytes(QDir(_collection_backup_dir()).filePath(QStringLiteral("my copy.nml")), "mine");
    test::write_bytes(nml, expand(TABLE, 0));
    queue_for_traktor(c + QStringLiteral("Music/one.mp3"), {QStringLiteral("New"), {}, {}});
    ASSERT_EQ(apply_to_traktor(nml), 1);
    // The new backup and the nine before it (21 to 29 days old), and the one of 30 days ago as
    // its day's newest; the thirty older ones go.
    const QStringList left = backups();
    EXPECT_TRUE(left.contains(QStringLiteral("my copy.nml")));
    EXPECT_EQ(left.size(), 11 + 1) << left.join(QLatin1Char(' ')).toStdString();
}

// ENTRY tags nested without end: only the innermost holds the song; the end tag is found once,
// not once per level (a hostile collection of 100,000 levels took a minute).
TEST_F(Patch, NestedEntriesPatchTheInnermostAndGoOn) {
    QByteArray nested = "<NML><COLLECTION>";
    for (int i = 0; i < 3; ++i) nested += "<ENTRY TITLE=\"outer\">";
    nested += "<ENTRY TITLE=\"inner\"><LOCATION VOLUME=\"C:\" DIR=\"/:Music/:\" FILE=\"one.mp3\"></LOCATION></ENTRY>";
    nested += "</ENTRY></ENTRY></ENTRY>";
    nested += "<ENTRY TITLE=\"next\"><LOCATION VOLUME=\"C:\" DIR=\"/:Music/:\" FILE=\"two.mp3\"></LOCATION></ENTRY>";
    nested += "</COLLECTION></NML>";
    QueueMap queue;
    for (const char* f : {"Music/one.mp3", "Music/two.mp3"}) {
        const QString p = c + QString::fromLatin1(f);
        queue.insert_or_assign(_key(p), {p, QStringLiteral("new"), {}, {}});
    }
    const NmlPlan plan = _plan_patch(nested, queue, library::drive_labels());
    ASSERT_EQ(plan.done.size(), 2u);
    ASSERT_EQ(plan.edits.size(), 2u);
    EXPECT_EQ(plan.edits[0].at, nested.indexOf("<ENTRY TITLE=\"inner\""));
    EXPECT_EQ(plan.edits[1].at, nested.indexOf("<ENTRY TITLE=\"next\""));
}

TEST_F(Patch, AGeneratedCollectionReadsTheSameExceptTheQueuedSongs) {
    const int n = 100000;
    const QByteArray original = test::generated_collection(n);
    test::write_bytes(nml, original);
    const library::TrackMap before = library::load_nml(nml);
    ASSERT_EQ(before.size(), std::size_t(n));
    QueueMap queue;
    for (int i = 0; i < n; i += 100) {
        const QString path = c + QStringLiteral("Music/song %1.mp3").arg(i);
        queue.insert_or_assign(_key(path), {path, QStringLiteral("שם %1").arg(i), QStringLiteral("זמר"), QStringLiteral("אלבום")});
    }
    _save_queue(queue);
    ASSERT_EQ(apply_to_traktor(nml), n / 100);
    const library::TrackMap after = library::load_nml(nml);
    ASSERT_EQ(after.size(), before.size());
    int same = 0;
    for (const auto& [key, track] : before) {
        const library::CollectionPtr* now = after.find(key);
        ASSERT_NE(now, nullptr);
        const int i = QFileInfo(track->path).completeBaseName().mid(5).toInt();
        if (i % 100 == 0) {
            EXPECT_EQ((*now)->title, QStringLiteral("שם %1").arg(i));
            EXPECT_EQ((*now)->artist, QStringLiteral("זמר"));
            EXPECT_EQ((*now)->album, QStringLiteral("אלבום"));
        } else {
            same += (*now)->title == track->title && (*now)->artist == track->artist && (*now)->album == track->album &&
                    (*now)->bpm == track->bpm && (*now)->key == track->key && (*now)->genre == track->genre &&
                    (*now)->size == track->size && (*now)->path == track->path;
        }
    }
    EXPECT_EQ(same, n - n / 100);
    // Outside the changed values, not one byte moved.
    EXPECT_EQ(bytes(nml), test::generated_collection(n, [](int i) {
                  if (i % 100) return std::array<QByteArray, 3>{};
                  return std::array<QByteArray, 3>{QStringLiteral("שם %1").arg(i).toUtf8(), QStringLiteral("זמר").toUtf8(),
                                                   QStringLiteral("אלבום").toUtf8()};
              }));
}

}  // namespace
}  // namespace quarlo::hebtag
