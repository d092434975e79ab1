// One song reversed for Traktor and restored, in every format, with the registry and the queue
// kept in step.
#include "hebrew/fingerprint.h"
#include "hebrew/guarded_write.h"
#include "hebrew/names.h"
#include "hebrew/registry.h"
#include "hebrew/riff_info.h"
#include "hebrew/songs.h"
#include "hebrew/store.h"
#include "hebrew_fixture.h"
#include "support/temp_env.h"

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

class Songs : public test::HebrewTest {
protected:
    QString mp3(const QString& name, const std::vector<std::pair<QString, QStringList>>& frames) {
        const QString p = song(name);
        write_mp3(p);
        if (!frames.empty()) tag_id3(p, frames, 3);
        return p;
    }
    static std::vector<std::pair<QString, QStringList>> frames(const QString& title, const QString& artist) {
        std::vector<std::pair<QString, QStringList>> f;
        if (!title.isEmpty()) f.push_back({QStringLiteral("TIT2"), {title}});
        if (!artist.isEmpty()) f.push_back({QStringLiteral("TPE1"), {artist}});
        return f;
    }
    const QString title = QStringLiteral("שלום עולם"), artist = QStringLiteral("זמרים");
    const QString rtitle = QStringLiteral("םלוע םולש"), rartist = QStringLiteral("םירמז");
};

TEST_F(Songs, EveryFormatGoesToTraktorAndBack) {
    struct Case {
        const char* ext;
        void (*make)(const QString&);
    };
    const Case cases[] = {
        {".mp3", [](const QString& p) { write_mp3(p); }},
        {".wav", [](const QString& p) { write_wav_sound(p, 2000); }},
        {".aiff", [](const QString& p) { write_aiff(p); }},
        {".flac", [](const QString& p) { write_flac(p); }},
        {".m4a", [](const QString& p) { write_m4a(p, {}); }},
        {".ogg", [](const QString& p) { write_ogg_vorbis(p); }},
        {".opus", [](const QString& p) { write_opus(p); }},
    };
    for (const Case& c : cases) {
        // No tags at all: the names come from the file name.
        const QString p = song(artist + QStringLiteral(" - ") + title + QString::fromLatin1(c.ext));
        c.make(p);
        const auto done = invert_file(p, true);
        ASSERT_TRUE(done) << c.ext;
        EXPECT_EQ(*done, std::pair(rtitle, rartist)) << c.ext;
        EXPECT_EQ(_read(p), (TagMap{rtitle, rartist, {}})) << c.ext;
        EXPECT_TRUE(was_reversed(p));
        EXPECT_EQ(state(p), TagForm::Reversed);
        EXPECT_EQ(display_tag(p, rtitle), title);
        ASSERT_TRUE(_load_queue().find(_key(p)));
        EXPECT_EQ(_load_queue().find(_key(p))->title, rtitle);
        EXPECT_EQ(invert_file(p, true), std::nullopt) << "a registered song is never reversed twice";

        EXPECT_TRUE(restore_file(p)) << c.ext;
        EXPECT_EQ(_read(p), (TagMap{title, artist, {}})) << c.ext;
        EXPECT_FALSE(was_reversed(p));
        EXPECT_EQ(state(p), TagForm::Normal);
        EXPECT_TRUE(safety_files().isEmpty()) << c.ext;
    }
    EXPECT_EQ(read_riff_info(song(artist + QStringLiteral(" - ") + title + QStringLiteral(".wav"))), (TagMap{title, artist, {}}));
    EXPECT_EQ(pending_count(), 7);
}

TEST_F(Songs, NamesFromTheFileOnlyForAnEmptyTitle) {
    // Empty title, artist present: the title comes from the file name, the artist stays.
    const QString a = mp3(QStringLiteral("Band - ") + title + QStringLiteral(".mp3"), frames({}, artist));
    EXPECT_EQ(invert_file(a), std::pair(rtitle, rartist));
    // A Latin title with a Hebrew file name: the name is not consulted, nothing is written.
    const QString b = mp3(artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3"), frames(QStringLiteral("Latin"), {}));
    const QByteArray before = bytes(b);
    EXPECT_EQ(invert_file(b), std::nullopt);
    EXPECT_EQ(bytes(b), before);
    EXPECT_FALSE(was_reversed(b));
    EXPECT_EQ(pending_count(), 0);  // without `traktor` nothing is queued
}

TEST_F(Songs, AlreadyInTraktorFormButNotRegistered) {
    const QString p = mp3(artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3"), frames(rtitle, rartist));
    EXPECT_EQ(_reversed(p), std::nullopt);
    EXPECT_EQ(invert_file(p), std::pair(rtitle, rartist));
    EXPECT_TRUE(was_reversed(p));
    // Registered songs are refused without opening the file.
    EXPECT_EQ(invert_file(p, false), std::nullopt);
    _set_registry(song(QStringLiteral("gone.mp3")), TagMap{});
    EXPECT_EQ(invert_file(song(QStringLiteral("gone.mp3"))), std::nullopt);
}

TEST_F(Songs, TemporaryDownloadIsWrittenAsItsFinalName) {
    test::LogCapture log;
    const QString final_name = song(title + QStringLiteral(".mp3"));
    const QString part = final_name + QStringLiteral(".part");
    write_mp3(part);
    EXPECT_EQ(invert_file(part, true, final_name), std::pair(rtitle, QString()));
    EXPECT_TRUE(was_reversed(final_name));
    EXPECT_FALSE(was_reversed(part));
    EXPECT_EQ(_read(part, QStringLiteral(".mp3")).title, rtitle);
    const QueueMap queue = _load_queue();
    ASSERT_TRUE(queue.find(_key(final_name)));
    EXPECT_EQ(*queue.find(_key(final_name)), (QueueEntry{final_name, rtitle, {}, {}}));
    EXPECT_EQ(log.count(QStringLiteral("hebrew reversed for Traktor: ") + title + QStringLiteral(".mp3 -> '' / '") + rtitle +
                            QLatin1Char('\'')),
              1);
}

TEST_F(Songs, RestoreCases) {
    // Registered, but set back to normal Hebrew by hand: nothing to write, the entry goes.
    const QString a = mp3(QStringLiteral("a.mp3"), frames(title, artist));
    _set_registry(a, TagMap{rtitle, rartist, {}});
    const QByteArray before = bytes(a);
    EXPECT_FALSE(restore_file(a));
    EXPECT_FALSE(was_reversed(a));
    EXPECT_EQ(bytes(a), before);

    // Reversed by another tool, its file name in normal order: turned back, not queued.
    const QString b = mp3(artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3"), frames(rtitle, rartist));
    EXPECT_TRUE(restore_file(b));
    EXPECT_EQ(_read(b), (TagMap{title, artist, {}}));
    EXPECT_EQ(pending_count(), 0);

    // An entry of the older form: every Hebrew value counts as ours, even without evidence.
    const QString c = mp3(QStringLiteral("c.mp3"), frames(QStringLiteral("דגבא"), QStringLiteral("Band")));
    test::audio::write_file(_reg_path(), QStringLiteral("[\"%1\"]").arg(_key(c).replace(QLatin1Char('\\'), QStringLiteral("\\\\"))).toUtf8());
    _reset_registry_cache();
    ASSERT_TRUE(was_reversed(c));
    EXPECT_TRUE(restore_file(c, true));
    EXPECT_EQ(_read(c), (TagMap{QStringLiteral("אבגד"), QStringLiteral("Band"), {}}));
    ASSERT_TRUE(_load_queue().find(_key(c)));
    EXPECT_EQ(_load_queue().find(_key(c))->artist, QStringLiteral("Band"));
}

TEST_F(Songs, FailedWritesRecordNothing) {
    test::LogCapture log;
    // M4A files without audio data can never be written.
    auto no_audio = [&](const QString& name, const std::vector<Mp4Item>& items) {
        const QString p = song(name);
        write_m4a(p, items);
        QByteArray b = bytes(p);
        b.truncate(b.lastIndexOf("mdat") - 4);
        write_file(p, b);
        return p;
    };
    const QString a = no_audio(artist + QStringLiteral(" - ") + title + QStringLiteral(".m4a"), {});
    EXPECT_EQ(invert_file(a, true), std::nullopt);
    EXPECT_EQ(log.count(QStringLiteral("hebrew tags ") + a, QStringLiteral("ERROR")), 1);
    EXPECT_FALSE(QFile::exists(_reg_path()));
    EXPECT_FALSE(QFile::exists(_pending_path()));

    const QString b = no_audio(QStringLiteral("b.m4a"), {{"\xA9nam", rtitle.toUtf8()}});
    _set_registry(b, TagMap{rtitle, {}, {}});
    const QByteArray registry = bytes(_reg_path());
    EXPECT_FALSE(restore_file(b, true));
    EXPECT_EQ(log.count(QStringLiteral("hebrew restore ") + b, QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(was_reversed(b));
    EXPECT_EQ(bytes(_reg_path()), registry);
    EXPECT_FALSE(QFile::exists(_pending_path()));
}

TEST_F(Songs, ListsThatCannotBeSavedStillCountTheChangeAndAreSetRightAtTheNextStart) {
    test::LogCapture log;
    const QString p = mp3(QStringLiteral("h.mp3"), frames(title, artist));
    // A folder where the registry file belongs: the lists cannot be saved after the tag write.
    ASSERT_TRUE(QDir().mkpath(_reg_path()));
    EXPECT_EQ(invert_song(p, true).outcome, Outcome::changed);
    EXPECT_EQ(_read(p), (TagMap{rtitle, rartist, {}}));
    EXPECT_EQ(log.count(QStringLiteral("hebrew lists ") + p, QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(was_reversed(p));  // this run knows the song is reversed

    // The next start: the disk lost nothing it did not have, and the journal sets the lists right.
    ASSERT_TRUE(QDir(_reg_path()).removeRecursively());
    _reset_registry_cache();
    EXPECT_FALSE(was_reversed(p));
    recover();
    EXPECT_TRUE(was_reversed(p));
    ASSERT_TRUE(_load_queue().find(_key(p)));
    EXPECT_EQ(_load_queue().find(_key(p))->title, rtitle);
}

TEST_F(Songs, OutcomesTellAChangeFromNothingToDoFromAFailedWrite) {
    test::LogCapture log;  // the failed writes are logged; they are expected here
    const QString hebrew = mp3(QStringLiteral("h.mp3"), frames(title, artist));
    const QString latin = mp3(QStringLiteral("Band - Song.mp3"), frames(QStringLiteral("Song"), QStringLiteral("Band")));
    const QString broken = song(artist + QStringLiteral(" - ") + title + QStringLiteral(".m4a"));
    write_m4a(broken, {{"\xA9nam", rtitle.toUtf8()}});
    QByteArray b = bytes(broken);
    b.truncate(b.lastIndexOf("mdat") - 4);  // an M4A without audio data can never be written
    write_file(broken, b);

    const Inverted done = invert_song(hebrew, true);
    EXPECT_EQ(done.outcome, Outcome::changed);
    EXPECT_EQ(std::pair(done.title, done.artist), std::pair(rtitle, rartist));
    EXPECT_EQ(invert_song(hebrew, true).outcome, Outcome::unchanged) << "registered already";
    EXPECT_EQ(invert_song(latin, true).outcome, Outcome::unchanged);
    EXPECT_EQ(invert_song(broken, true).outcome, Outcome::failed);

    EXPECT_EQ(restore_song(hebrew), Outcome::changed);
    EXPECT_EQ(restore_song(hebrew), Outcome::unchanged);
    EXPECT_EQ(restore_song(latin), Outcome::unchanged);
    EXPECT_EQ(restore_song(broken), Outcome::failed);
    EXPECT_EQ(_read(hebrew), (TagMap{title, artist, {}}));
}

TEST_F(Songs, DamagedAudioNeverLosesTheSong) {
    test::LogCapture log;  // the refused writes are logged; they are expected here
    const QString name = artist + QStringLiteral(" - ") + title;
    const QByteArray wav_head = riff_wave(wav_fmt());
    QByteArray cut_m4a;
    {
        const QString tmp = song(QStringLiteral("tmp.m4a"));
        write_m4a(tmp, {});
        cut_m4a = bytes(tmp).left(300);
        QFile::remove(tmp);
    }
    struct Case {
        QString ext;
        QByteArray content;
    };
    const Case cases[] = {
        {QStringLiteral(".mp3"), QByteArray()},
        {QStringLiteral(".wav"), QByteArray()},
        {QStringLiteral(".wav"), wav_head},
        {QStringLiteral(".wav"), wav_head + "data" + QByteArray("\xFF\xFF\xFF\xFF", 4) + "abc"},
        {QStringLiteral(".flac"), QByteArray("fLaC\x00\x00", 6)},
        {QStringLiteral(".flac"), QByteArray(1000, '\x01')},
        {QStringLiteral(".m4a"), cut_m4a},
        {QStringLiteral(".ogg"), QByteArray("OggS")},
    };
    auto sig = [](const QString& p, const QString& ext) {
        try {
            return _audio_sig(p, ext).value_or(QStringLiteral("none"));
        } catch (const std::exception&) {
            return QStringLiteral("unreadable");
        }
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString p = song(name + QString::number(n++) + c.ext);
        write_file(p, c.content);
        const QString before = sig(p, c.ext);
        std::optional<std::pair<QString, QString>> done;
        ASSERT_NO_THROW(done = invert_file(p)) << p.toStdString();
        if (done) {
            EXPECT_EQ(sig(p, c.ext), before) << p.toStdString();
        } else {
            EXPECT_EQ(bytes(p), c.content) << p.toStdString();
        }
        EXPECT_TRUE(safety_files().isEmpty()) << p.toStdString();
    }
}

}  // namespace
}  // namespace quarlo::hebtag
