// The whole-library window, offscreen: every question goes to a scripted answerer, the songs are
// real files in a real library, and Traktor's process comes from the fake OS layer.
#include "hebrew/hebrew_library.h"
#include "hebrew/names.h"
#include "hebrew/registry.h"
#include "hebrew/store.h"
#include "library/library.h"
#include "library/services.h"
#include "nml_fixture.h"
#include "support/printers.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace quarlo {
namespace {

using namespace test::audio;
using hebtag::TagMap;

struct Asked {
    QString title, text, info;
    hebrew_library::Buttons buttons;
    int default_button = 0;
};

bool wait_for(const std::function<bool()>& cond, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

class Window : public test::HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        test::drives().reset();
        test::fake_os().processes.clear();
        c = test::drives().add_drive(QStringLiteral("C:"));
        QDir().mkpath(c + QStringLiteral("Music"));
        docs = dir.path() + QStringLiteral("/Documents");
        test::drives().set_documents(docs);
        library::install_telegram_tracks({});
        hebtag::install_registry();
        lib = std::make_unique<Library>();
        lib->db_path = dir.path() + QStringLiteral("/index.db");
        heb = std::make_unique<HebrewLibrary>(*lib, [this](const QString& t) { told << t; });
        hebrew_library::answerer() = [this](const QString& title, const QString& text, const QString& info,
                                            const hebrew_library::Buttons& buttons, int def) {
            asked.push_back({title, text, info, buttons, def});
            if (answers.empty()) return -1;
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        };
    }
    void TearDown() override {
        wait_for([this] { return !heb->busy; });
        QThread::msleep(50);
        QCoreApplication::processEvents();
        heb.reset();
        lib.reset();
        hebrew_library::answerer() = hebrew_library::show_box;
        library::install_telegram_tracks({});
        library::install_reversed_tags(nullptr);
        test::fake_os().processes.clear();
        test::drives().reset();
        HebrewTest::TearDown();
    }

    // Songs with Hebrew titles in normal order, read into the library.
    QStringList songs(int n, const QString& stem = QStringLiteral("song")) {
        QStringList paths;
        for (int i = 0; i < n; ++i) {
            const QString p = c + QStringLiteral("Music/%1 %2.mp3").arg(stem).arg(i);
            write_mp3(p);
            tag_id3(p, {{QStringLiteral("TIT2"), {QStringLiteral("שיר %1").arg(i)}}, {QStringLiteral("TPE1"), {QStringLiteral("זמר")}}}, 3);
            paths << p;
        }
        lib->add_files(paths);
        return paths;
    }
    // The user presses "עצור".
    void press_stop() {
        ASSERT_FALSE(heb->window.isNull());
        auto* button = heb->window->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        button->click();
    }
    bool told_ends(const QString& tail) const { return !told.isEmpty() && told.last().endsWith(tail); }
    QString collection() const { return docs + QStringLiteral("/Native Instruments/Traktor 3.11.0/collection.nml"); }
    void write_collection(const QStringList& paths) {
        QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n<NML VERSION=\"19\"><COLLECTION>\r\n";
        for (const QString& p : paths)
            text += "<ENTRY TITLE=\"old\" ARTIST=\"old\"><LOCATION DIR=\"/:Music/:\" FILE=\"" + QFileInfo(p).fileName().toUtf8() +
                    "\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n";
        text += "</COLLECTION></NML>\r\n";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(collection()).absolutePath()));
        test::write_bytes(collection(), text);
    }

    QString c, docs;
    std::unique_ptr<Library> lib;
    std::unique_ptr<HebrewLibrary> heb;
    std::vector<Asked> asked;
    std::vector<int> answers;
    QStringList told;
};

TEST(HebrewLibraryTexts, CountsNamesAndCandidates) {
    const std::pair<qint64, const char*> counts[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234, "1,234"}, {1234567, "1,234,567"}};
    for (const auto& [n, want] : counts) EXPECT_EQ(hebrew_library::count_text(n), QString::fromLatin1(want));

    EXPECT_EQ(hebrew_library::_name({QStringLiteral("t"), QStringLiteral("a"), {}}), QStringLiteral("a - t"));
    EXPECT_EQ(hebrew_library::_name({QStringLiteral("t"), {}, {}}), QStringLiteral("t"));
    EXPECT_EQ(hebrew_library::_name({{}, QStringLiteral("a"), {}}), QStringLiteral("a"));
    EXPECT_EQ(hebrew_library::_name({}), QString());

    auto track = [](const char* path, const char* title, const char* album, const char* source) {
        Track t;
        t.path = QString::fromUtf8(path);
        t.title = QString::fromUtf8(title);
        t.album = QString::fromUtf8(album);
        t.source = QString::fromLatin1(source);
        return std::make_shared<const Track>(t);
    };
    const std::vector<TrackPtr> tracks = {
        track("/m/שיר.mp3", "Song", "", "local"),      // Hebrew only in the file name
        track("/m/b.mp3", "Song", "אלבום", "local"),     // only in the album
        track("/m/c.mp3", "English", "", "local"),
        track("/tg/d.mp3", "שיר", "", "telegram"),      // not a file of this computer
        track("/m/שם/e.mp3", "Song", "", "local"),      // Hebrew in a folder, not in the name
    };
    EXPECT_EQ(hebrew_library::_candidates(tracks), (QStringList{QStringLiteral("/m/שיר.mp3"), QStringLiteral("/m/b.mp3")}));
}

TEST_F(Window, NoCandidatesIsOneBoxAndNoWindow) {
    const QString p = c + QStringLiteral("Music/english.mp3");
    write_mp3(p);
    lib->add_files({p});
    heb->start(QStringLiteral("normal"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, hebrew_library::TITLES.at(QStringLiteral("normal")));
    EXPECT_EQ(asked[0].text, QStringLiteral("לא מצאתי שירים עם עברית בספרייה."));
    EXPECT_EQ(asked[0].buttons, (hebrew_library::Buttons{{QStringLiteral("אישור"), QMessageBox::AcceptRole}}));
    EXPECT_FALSE(heb->busy);
    EXPECT_TRUE(heb->window.isNull());
}

TEST_F(Window, StopDuringTheCheckOrJustAfterItChangesNothing) {
    const QStringList paths = songs(3);
    const QByteArray before = bytes(paths[0]);

    heb->start(QStringLiteral("traktor"));
    ASSERT_TRUE(heb->busy);
    ASSERT_FALSE(heb->window.isNull());
    EXPECT_EQ(heb->window->labelText(), QStringLiteral("בודק 3 שירים עם עברית… (רק קורא, לא משנה כלום)"));
    press_stop();
    ASSERT_TRUE(wait_for([this] { return !heb->busy; }));
    EXPECT_EQ(told, QStringList{QStringLiteral("עצרתי. לא שיניתי כלום.")});

    // The check has ended but its result was not taken yet when "עצור" is pressed.
    heb->start(QStringLiteral("traktor"));
    // Waits without taking events, so the result stays untaken.
    for (int i = 0; i < 3000 && heb->_bridge.use_count() > 1; ++i) QThread::msleep(10);
    ASSERT_EQ(heb->_bridge.use_count(), 1);
    press_stop();
    ASSERT_TRUE(wait_for([this] { return !heb->busy; }));
    EXPECT_EQ(told.size(), 2);
    EXPECT_EQ(told.last(), QStringLiteral("עצרתי. לא שיניתי כלום."));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(bytes(paths[0]), before);
}

TEST_F(Window, TwentyRowsGiveEightExamplesAndTheCount) {
    const QStringList paths = songs(20);
    const QByteArray before = bytes(paths[5]);
    answers = {1};
    heb->start(QStringLiteral("traktor"));
    ASSERT_TRUE(wait_for([this] { return !asked.empty(); }));
    const Asked& q = asked[0];
    EXPECT_EQ(q.title, hebrew_library::TITLES.at(QStringLiteral("traktor")));
    ASSERT_TRUE(q.text.startsWith(QStringLiteral("20 שירים ישתנו. דוגמאות (לפני ← אחרי):\n\n")));
    const QStringList lines = q.text.split(QLatin1Char('\n')).mid(2);
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], QStringLiteral("• זמר - שיר 0  ←  רמז - ריש 0"));
    EXPECT_TRUE(q.info.startsWith(QStringLiteral("רק התגים בקבצים משתנים (לא שמות הקבצים). Traktor יתעדכן כשהוא סגור")));
    EXPECT_EQ(q.buttons, (hebrew_library::Buttons{{QStringLiteral("כן, לשנות 20 שירים"), QMessageBox::AcceptRole},
                                                  {QStringLiteral("ביטול"), QMessageBox::RejectRole}}));
    EXPECT_EQ(q.default_button, 1);
    wait_for([this] { return !heb->busy; });
    EXPECT_EQ(bytes(paths[5]), before);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(QDir(hebtag::_backup_dir()).exists());
}

TEST_F(Window, TraktorRunningOrClosedEndsTheMessageDifferently) {
    const QStringList paths = songs(2);
    write_collection(paths);
    const QByteArray nml_before = bytes(collection());

    test::fake_os().processes = {QStringLiteral("Traktor.exe")};
    answers = {0};
    heb->start(QStringLiteral("traktor"));
    ASSERT_TRUE(wait_for([this] { return !told.isEmpty(); }));
    EXPECT_EQ(told.last(), QStringLiteral("התאמתי ל-Traktor 2 שירים ✔ ב-Traktor השמות יתעדכנו כשתסגור אותו (אני מעדכן לבד)."));
    EXPECT_EQ(bytes(collection()), nml_before);
    EXPECT_EQ(hebtag::pending_count(), 2);
    EXPECT_EQ(hebtag::_read(paths[0]).title, QStringLiteral("ריש 0"));
    // The library re-read the written songs, and shows them readably through the registry.
    EXPECT_EQ(lib->by_path(paths[0])->title, QStringLiteral("ריש 0"));
    EXPECT_TRUE(lib->by_path(paths[0])->display.contains(QStringLiteral("שיר 0"))) << lib->by_path(paths[0])->display.toStdString();

    // The undo, with Traktor closed: the collection follows at once.
    test::fake_os().processes.clear();
    answers = {0};
    heb->undo();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].title, QStringLiteral("ביטול"));
    EXPECT_EQ(asked[1].text, QStringLiteral("להחזיר את כל השירים בדיוק למה שהיה לפני השינוי האחרון?"));
    EXPECT_EQ(asked[1].default_button, 1);
    ASSERT_TRUE(wait_for([this] { return told.size() == 2; }));
    EXPECT_EQ(told.last(), QStringLiteral("ביטלתי ✔ 2 שירים חזרו למה שהיה. עודכן גם ב-Traktor (2)."));
    EXPECT_EQ(hebtag::_read(paths[0]).title, QStringLiteral("שיר 0"));
    EXPECT_EQ(lib->by_path(paths[0])->title, QStringLiteral("שיר 0"));
    EXPECT_TRUE(bytes(collection()).contains(QStringLiteral("TITLE=\"שיר 1\" ARTIST=\"זמר\"").toUtf8()));
    EXPECT_EQ(hebtag::pending_count(), 0);
}

TEST_F(Window, UndoLabelWalksBackRunByRun) {
    EXPECT_FALSE(heb->undo_label().has_value());
    heb->undo();  // nothing to undo: no question
    EXPECT_TRUE(asked.empty());

    ASSERT_TRUE(QDir().mkpath(hebtag::_backup_dir()));
    const QDir d(hebtag::_backup_dir());
    const std::pair<const char*, int> runs[] = {{"normal", 20}, {"traktor", 10}};
    for (const auto& [direction, age] : runs) {
        const QString p = d.filePath(QStringLiteral("%1 2025-03-07 21-05-0%2.json").arg(QLatin1String(direction)).arg(age / 10));
        test::write_bytes(p, QStringLiteral("{\"direction\": \"%1\", \"files\": []}").arg(QLatin1String(direction)).toUtf8());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTime().addSecs(-age), QFileDevice::FileModificationTime);
    }
    EXPECT_EQ(heb->undo_label(), QStringLiteral("↶ בטל: התאמה ל-Traktor של כל הספרייה"));
    answers = {0};
    heb->undo();
    ASSERT_TRUE(wait_for([this] { return !told.isEmpty(); }));
    EXPECT_EQ(told.last(), QStringLiteral("ביטלתי ✔ 0 שירים חזרו למה שהיה. עודכן גם ב-Traktor (0)."));
    EXPECT_EQ(heb->undo_label(), QStringLiteral("↶ בטל: החזרת עברית רגילה לכל הספרייה"));
    answers = {1};
    heb->undo();
    EXPECT_EQ(heb->undo_label(), QStringLiteral("↶ בטל: החזרת עברית רגילה לכל הספרייה"));
    answers = {0};
    heb->undo();
    ASSERT_TRUE(wait_for([this] { return told.size() == 2; }));
    EXPECT_EQ(told.last(), QStringLiteral("ביטלתי ✔ 0 שירים חזרו למה שהיה."));
    EXPECT_FALSE(heb->undo_label().has_value());
}

TEST_F(Window, RekordboxOfferAsksAndStartsTheNormalCheck) {
    answers = {-1};
    heb->offer_for_rekordbox();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Rekordbox"));
    EXPECT_EQ(asked[0].default_button, 1);
    answers = {0, 0};
    heb->offer_for_rekordbox();
    // Accepted: the "normal" check starts, and finds nothing in an empty library.
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2].text, QStringLiteral("לא מצאתי שירים עם עברית בספרייה."));
    EXPECT_EQ(asked[2].title, hebrew_library::TITLES.at(QStringLiteral("normal")));
}

TEST_F(Window, StartWhileBusyIsIgnoredAndAFailureIsTold) {
    songs(2);
    heb->start(QStringLiteral("normal"));
    ASSERT_TRUE(heb->busy);
    QProgressDialog* first = heb->window;
    heb->start(QStringLiteral("traktor"));
    heb->undo();
    EXPECT_EQ(heb->window.data(), first);
    press_stop();
    ASSERT_TRUE(wait_for([this] { return !heb->busy; }));

    bool called = false;
    heb->_run(QStringLiteral("x"), [](const hebtag::Progress&, const hebtag::Stop&) -> std::any { throw std::runtime_error("boom"); },
              [&](std::any, bool) { called = true; });
    ASSERT_TRUE(wait_for([this] { return !heb->busy; }));
    EXPECT_FALSE(called);
    EXPECT_EQ(told.last(), QStringLiteral("⚠️ משהו השתבש ולא סיימתי. נסה שוב, ואם זה חוזר שלח דיווח 🐞."));
}

TEST(HebrewLibraryBox, RightToLeftTitledAndAnswersByIndex) {
    struct Case {
        int click;  // index of the button clicked; -1 for Esc
        int want;
    } cases[] = {{0, 0}, {1, 1}, {-1, -1}};
    for (const Case& k : cases) {
        QString title;
        bool rtl = false;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            title = box->windowTitle();
            rtl = box->layoutDirection() == Qt::RightToLeft;
            if (k.click < 0) {
                box->reject();
                return;
            }
            const QString text = k.click == 0 ? QStringLiteral("כן") : QStringLiteral("לא");
            for (QAbstractButton* b : box->buttons())
                if (b->text() == text) b->click();
        });
        const int got = hebrew_library::show_box(QStringLiteral("ביטול"), QStringLiteral("?"), {},
                                                 {{QStringLiteral("כן"), QMessageBox::AcceptRole}, {QStringLiteral("לא"), QMessageBox::RejectRole}},
                                                 1);
        EXPECT_EQ(got, k.want);
        EXPECT_EQ(title, QStringLiteral("DJ Sorvane · ביטול"));
        EXPECT_TRUE(rtl);
    }
}

}  // namespace
}  // namespace quarlo
