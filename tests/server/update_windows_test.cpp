/*
 * Drives the updater's windows from the question to the start of the installer with no person and
 * no real installer. The hooks for asking, opening a page, quitting and delaying are replaced by
 * ones that record what they were given, while the download itself runs against the loopback
 * server. Downloads finish in the background, so a test starts one, waits for busy to fall and
 * then looks at the records, the updates folder and the fake system layer.
 */
#include "server_fixture.h"

#include "server/update_windows.h"
#include "server/updater.h"
#include "signing.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>

using namespace quarlo;
using test::HttpReply;
using test::HttpRequestSeen;

namespace {

// The recorded state belongs to the fixture and starts fresh for each test, but the fake system
// layer is shared by the process, so SetUp clears its list of started commands and its failure
// switch.
class UpdateWindowsTest : public test::ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        log::install_handler();
        trusted.emplace(signer);
        test::fake_os().started.clear();
        test::fake_os().start_fails = false;
        // Stands in for the person: it keeps the box's two texts joined by " | " and presses the
        // button whose text equals answer_with. A box without such a button gets null, as if it
        // had been closed without a choice.
        upd.ask = [this](QMessageBox& box) -> QAbstractButton* {
            boxes << box.text() + QStringLiteral(" | ") + box.informativeText();
            for (QAbstractButton* b : box.buttons())
                if (b->text() == answer_with) return b;
            return nullptr;
        };
        upd.open_url = [this](const QUrl& url) {
            opened << url.toString();
            return true;
        };
        upd.quit = [this] { ++quits; };
        upd.can_self_update = [this] { return self_update; };
        upd.read_timeout = std::chrono::seconds(1);
        // Keeps the callback instead of starting a timer, so a test can check the state before the
        // delay ends and then end it by calling armed().
        upd.arm = [this](int ms, std::function<void()> fn) {
            armed_ms = ms;
            armed = std::move(fn);
        };
        answer([this](const HttpRequestSeen&) { return HttpReply{200, {}, data}; });
    }
    void TearDown() override {
        // A download still under way uses the public key and the server address, so it must end
        // before the next two lines reset them.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !upd.busy; }, 10000));
        trusted.reset();
        ServerFixture::TearDown();
    }
    bool wait_done() { return QTest::qWaitFor([this] { return !upd.busy; }, 10000); }

    test::Signer signer;
    std::optional<test::TrustedSigner> trusted;
    QByteArray data = QByteArray(300000, 'p');
    // Built from signer and data, so both must stay declared above it; members are initialised in
    // order of declaration.
    Json rel = signer.release(QStringLiteral("1.0.0"), data);
    Updater upd{*QCoreApplication::instance()};
    QStringList boxes, opened;
    QString answer_with = QStringLiteral("עדכן עכשיו");
    bool self_update = true;
    int quits = 0;
    int armed_ms = 0;
    std::function<void()> armed;
};

TEST_F(UpdateWindowsTest, TheQuestionShowsVersionNotesAndTheSentence) {
    self_update = false;
    struct Case {
        Json notes;
        const char* informative;
    };
    const QString sentence = QStringLiteral("העדכון לוקח פחות מדקה. ההגדרות והטלגרם נשארים.");
    // Notes are trimmed and followed by a blank line: "  \n fixes" gives "fixes\n\n" before the
    // sentence. Absent, empty or blank notes add nothing, not even the blank line. The null case
    // stands for a record without the key, which the loop erases.
    const std::vector<Case> cases = {{"  \n fixes", "fixes\n\n"}, {nullptr, ""}, {"", ""}, {" \n\t ", ""}};
    for (const Case& c : cases) {
        boxes.clear();
        Json r = rel;
        if (c.notes.is_null()) r.erase("notes");
        else r["notes"] = c.notes;
        // Declining must also keep the release page closed. With self_update false, accepting
        // would have opened it, so the final check on opened covers all four cases.
        answer_with = QStringLiteral("אחר כך");
        EXPECT_FALSE(upd.offer(r));
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes[0], QStringLiteral("יש גרסה חדשה: 1.0.0 | ") + QString::fromUtf8(c.informative) + sentence);
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateWindowsTest, WithoutSelfUpdateTheReleasePageOpens) {
    self_update = false;
    // The question is accepted here, yet offer() returns false because the page was opened and no
    // download began.
    EXPECT_FALSE(upd.offer(rel));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.invalid/release")});
    Json r = rel;
    // An address that is not https, or none at all, opens nothing, so the count stays at the one
    // page opened above.
    r["url"] = "file:///etc/passwd";
    EXPECT_FALSE(upd.offer(r));
    r.erase("url");
    EXPECT_FALSE(upd.offer(r));
    EXPECT_EQ(opened.size(), 1);

    self_update = true;  // a record without a checksum never downloads
    r = rel;
    r.erase("sha256");
    EXPECT_FALSE(upd.offer(r));
    // The record still has a good address, so the missing checksum falls back to the release page:
    // the second one opened, with no request sent to the server.
    EXPECT_EQ(opened.size(), 2);
    EXPECT_TRUE(http.requests().empty());

    boxes.clear();
    r = rel;
    r["version"] = "../../evil";  // never offered
    EXPECT_FALSE(upd.offer(r));
    EXPECT_TRUE(boxes.isEmpty());
}

TEST_F(UpdateWindowsTest, AVerifiedPackageIsStartedSilentlyAfterThreeSeconds) {
    EXPECT_TRUE(upd.offer(rel));
    EXPECT_TRUE(upd.busy);
    // The return value is true as for the first box; the single request counted below shows that
    // the running download was left alone.
    EXPECT_TRUE(upd.offer(rel));  // a second accepted box starts no second download
    ASSERT_TRUE(wait_done());
    EXPECT_EQ(http.requests().size(), 1u);
    const QString path = updater::UPDATES() + QStringLiteral("/DJ Sorvane Setup 1.0.0.exe");
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(updater::MARK()));
    ASSERT_TRUE(upd.note);
    EXPECT_TRUE(upd.note->isVisible());
    EXPECT_EQ(boxes.size(), 2);  // the two questions, no warning

    // The installer starts only when the 3000 ms delay ends.
    EXPECT_EQ(armed_ms, 3000);
    ASSERT_TRUE(armed);
    EXPECT_TRUE(test::fake_os().started.isEmpty());
    EXPECT_EQ(quits, 0);
    // Ends the delay by hand. The path contains spaces, so the command line must carry it in
    // quotes, and the program quits once the installer has been started.
    armed();
    EXPECT_EQ(test::fake_os().started,
              QStringList{QLatin1Char('"') + path + QStringLiteral("\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS")});
    EXPECT_EQ(quits, 1);
}

TEST_F(UpdateWindowsTest, FailuresAreToldAndLeaveNothing) {
    struct Case {
        const char* name;
        HttpReply reply;
        const char* text_start;
    };
    QByteArray changed = data;
    // The length stays 300000, so a size check alone would let this body through.
    changed[5] = 'x';
    // The stalled reply sends 10 bytes and holds the rest back for 3000 ms, well past the 1 second
    // read timeout from SetUp. It gets the same message as the 404; only changed content gets the
    // security one.
    const std::vector<Case> cases = {
        {"tampered", {200, {}, changed}, "הקובץ שירד לא עבר את בדיקת האבטחה"},
        {"404", {404, {}, "missing"}, "ההורדה לא הצליחה"},
        {"stall", {200, {}, data.left(10), 0, {data.mid(10)}, 3000}, "ההורדה לא הצליחה"},
    };
    for (const Case& c : cases) {
        answer([&c](const HttpRequestSeen&) { return c.reply; });
        boxes.clear();
        upd.start(rel);
        ASSERT_TRUE(wait_done()) << c.name;
        ASSERT_EQ(boxes.size(), 1) << c.name;
        EXPECT_TRUE(boxes[0].startsWith(QString::fromUtf8(c.text_start))) << c.name << ": " << boxes[0].toStdString();
        // Covers a partly written package as well as a finished one, and the update mark too if it
        // lies in this folder.
        EXPECT_TRUE(QDir(updater::UPDATES()).entryList(QDir::Files).isEmpty()) << c.name;
        EXPECT_FALSE(upd.note) << c.name;
    }
    EXPECT_TRUE(test::fake_os().started.isEmpty());
}

TEST_F(UpdateWindowsTest, CancellingClosesWithoutAMessage) {
    answer([this](const HttpRequestSeen&) {
        HttpReply r{200, {}, data.left(1000)};
        // The remaining 299000 bytes make 15 pieces, which at 200 ms apart take about 3 seconds,
        // so the click after 300 ms lands in the middle of the download.
        for (int i = 1000; i < data.size(); i += 20000) r.pieces.push_back(data.mid(i, 20000));
        r.piece_delay_ms = 200;
        return r;
    });
    upd.start(rel);
    ASSERT_TRUE(upd.dlg);
    QTest::qWait(300);
    QPushButton* cancel = upd.dlg->findChild<QPushButton*>();
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), QStringLiteral("ביטול"));
    cancel->click();
    ASSERT_TRUE(wait_done());
    // Cancelling is the user's own choice, so it must not be reported like a failed download.
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_FALSE(upd.note);
    EXPECT_TRUE(QDir(updater::UPDATES()).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateWindowsTest, AnInstallerThatWillNotStartLeavesTheProgramRunning) {
    test::fake_os().start_fails = true;
    // Runs the start at once, so the failure comes without the three-second wait.
    upd.arm = [](int, std::function<void()> fn) { fn(); };
    // This is the text of a button in the warning box; pressing it leads to the release page,
    // which is how the user can still get the package.
    answer_with = QStringLiteral("לדף ההורדה");
    upd.start(rel);
    ASSERT_TRUE(wait_done());
    ASSERT_TRUE(QTest::qWaitFor([this] { return boxes.size() == 1; }, 3000));
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("לא הצלחתי להפעיל את ההתקנה")));
    EXPECT_EQ(opened, QStringList{QStringLiteral("https://example.invalid/release")});
    EXPECT_EQ(quits, 0);
    // A mark left behind would make the next start announce an update that never took place.
    EXPECT_FALSE(QFile::exists(updater::MARK()));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !upd.note; }, 5000));
}

TEST(AfterUpdateNotice, StaysOnTopAndDoesNotBlock) {
    // The guarded pointer turns null when the box is deleted, which is how the last check sees
    // that closing the notice also frees it.
    QPointer<QMessageBox> box = show_updated(QStringLiteral("1.2.3"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->text().endsWith(QStringLiteral(" עכשיו בגרסה 1.2.3")));
    EXPECT_TRUE(box->text().startsWith(QStringLiteral("✔ העדכון הסתיים — DJ Sorvane")));
    EXPECT_EQ(box->windowTitle(), QStringLiteral("DJ Sorvane"));
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->layoutDirection(), Qt::LeftToRight);
    box->close();
    EXPECT_TRUE(QTest::qWaitFor([&box] { return box.isNull(); }, 5000));
}

}  // namespace
