#pragma once
// A deck loader over a real search window, with the fake OS layer (a Traktor window, the search
// window's own window, recorded input), a scripted screen look, a scripted file drag, and
// recorders for the session report, the messages and every pause.
#include "deck/deck_loader.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "look/screen_look.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"
#include "ui/palette.h"
#include "ui/popup_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTableView>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace quarlo::test {

inline const WindowId DJ_WIN(0x7);
inline const WindowId POPUP_WIN(0x99);
inline const QRect DJ_RECT(0, 0, 1920, 1040);
inline const WindowRect DJ_WRECT{0, 0, 1920, 1040};

inline TrackPtr make_song(const QString& path, const QString& title = {}, const QString& artist = {},
                          const QString& source = QStringLiteral("local")) {
    Track t{.path = path, .title = title, .artist = artist, .source = source};
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

inline LookResult look_of(DeckMap decks, std::optional<QPoint> prep = std::nullopt) {
    LookResult r;
    r.decks = std::move(decks);
    r.prep = prep;
    r.rect = DJ_WRECT;
    return r;
}

// The release of the left button after its last press, in the fake's input record.
inline bool released(FakeSysUtil& os) {
    std::lock_guard guard(os.mutex);
    return os.input.lastIndexOf(QStringLiteral("left up")) > os.input.lastIndexOf(QStringLiteral("left down"));
}

// What the drop target answers, run by run.
class FakeDrag : public DragRunner {
public:
    enum class Mode { answer, fail, hang };
    Mode mode = Mode::answer;
    std::vector<Qt::DropAction> answers{Qt::CopyAction};  // per run; the last repeats
    bool wait_release = true;                             // like a real drag, end at the release
    std::function<void()> during;                         // runs inside the drag
    int runs = 0, cancels = 0;
    std::vector<QList<QUrl>> urls;
    Qt::DropActions supported;

    Qt::DropAction exec(QWidget&, QMimeData* data, Qt::DropActions s, Qt::DropAction) override {
        ++runs;
        urls.push_back(data->urls());
        delete data;
        supported = s;
        if (during) during();
        if (mode == Mode::fail) {
            if (wait_release) (void)QTest::qWaitFor([] { return released(fake_os()); }, 5000);
            throw std::runtime_error("no drag on this desktop");
        }
        if (mode == Mode::hang) {
            QEventLoop loop;
            loop_ = &loop;
            loop.exec();
            loop_ = nullptr;
            return Qt::IgnoreAction;
        }
        if (wait_release) (void)QTest::qWaitFor([] { return released(fake_os()); }, 5000);
        return answers[std::min<std::size_t>(std::size_t(runs), answers.size()) - 1];
    }
    void cancel() override {
        ++cancels;
        if (loop_) loop_->quit();
    }

private:
    QEventLoop* loop_ = nullptr;
};

class DeckWorld {
public:
    DeckWorld() : os_(reset_os()), popup(world.make_popup()), screen(os_), loader(popup, *world.settings) {
        os_.widget_windows[&popup] = POPUP_WIN;
        popup.screen_look = &screen;
        screen.wait = std::chrono::milliseconds(3000);
        screen.capture = [](SysUtil&) { return std::optional<ScreenShot>(ScreenShot{QImage(8, 8, QImage::Format_RGB32), DJ_WRECT, 1.25, 1.0}); };
        screen.analysis = [this](const ScreenShot&, bool) { return popup_look; };

        auto drag = std::make_unique<FakeDrag>();
        this->drag = drag.get();
        loader.drag_runner = std::move(drag);
        loader.look.capture = [this](SysUtil&) -> std::optional<ScreenShot> {
            ++captures;
            if (no_picture) return std::nullopt;
            return ScreenShot{QImage(8, 8, QImage::Format_RGB32), DJ_WRECT, 1.25, 1.0};
        };
        loader.look.analysis = [this](const ScreenShot&, bool reuse) -> std::optional<LookResult> {
            std::lock_guard lock(mutex);
            reuses.push_back(reuse);
            if (fresh_looks.empty()) return fresh;
            std::optional<LookResult> r = fresh_looks.front();
            fresh_looks.pop_front();
            return r;
        };
        loader.look.forget = [this] { ++forgets; };
        loader.look.ocr_missing = [this] { return ocr_missing; };
        loader.count = [this](const QString& name) {
            std::lock_guard lock(mutex);
            counted << name;
        };
        loader.deck_miss = [this](const report::Fields& f) { misses.push_back(f); };
        // The songs' paths are made up; the ones a test lists in `gone` are the missing files.
        loader.file_ok = [this](const QString& path) { return !gone.contains(path); };
        loader.sleep_ms = [this](int ms) {
            std::lock_guard lock(mutex);
            sleeps << ms;
        };
        loader.timing.cursor_back = 0;
        loader.timing.serato_first = 0;
        loader.timing.serato_next = 0;
        loader.timing.step_aside = 5;
        QObject::connect(&loader, &DeckLoader::message, [this](const QString& m) { messages << m; });
        djsoft::set_current(djsoft::TRAKTOR);
    }
    ~DeckWorld() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return loader.workers_running() == 0; }, 10000));
        popup.hide();
        djsoft::set_current(djsoft::TRAKTOR);
    }

    // The songs shown, the first one current.
    void show_songs(const std::vector<TrackPtr>& songs) { popup.fill(songs); }
    // The look taken when the window opened.
    void open_look(std::optional<LookResult> r) {
        popup_look = std::move(r);
        screen.look_async(true);
        screen.result();
    }
    // A request, waited for to the end of its run and its judging.
    void load(int deck) {
        loader.load(deck);
        settle();
    }
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !loader.busy && loader.workers_running() == 0; }, 10000))
            << "the load did not end";
        for (int i = 0; i < 3; ++i) QTest::qWait(5);
    }
    QStringList input() {
        std::lock_guard guard(os_.mutex);
        return os_.input;
    }
    QStringList counts() {
        std::lock_guard lock(mutex);
        return counted;
    }
    QList<int> pauses() {
        std::lock_guard lock(mutex);
        return sleeps;
    }
    // The moves of the mouse script, without the cursor's way back.
    QStringList moves() {
        QStringList out;
        for (const QString& i : input())
            if (i.startsWith(QStringLiteral("move ")) || i.startsWith(QStringLiteral("left "))) out << i;
        return out;
    }

    static FakeSysUtil& reset_os() {
        FakeSysUtil& os = fake_os();
        std::lock_guard guard(os.mutex);
        os.windows = {FakeSysUtil::Window{DJ_WIN, QStringLiteral("Traktor Pro 4"), QStringLiteral("NINormalWindow"),
                                          QStringLiteral("Traktor.exe"), DJ_RECT},
                      FakeSysUtil::Window{POPUP_WIN, QStringLiteral("DJ Sorvane"), QStringLiteral("djsorvane"),
                                          QStringLiteral("djsorvane"), QRect(700, 600, 520, 400)}};
        os.foreground = DJ_WIN;
        os.input.clear();
        os.cursor = QPoint(1500, 900);
        os.failing_input.clear();
        os.held_modifiers.clear();
        os.brought_forward.clear();
        os.typed.clear();
        os.clipboard = {};
        os.programs.clear();
        return os;
    }

    FakeSysUtil& os_;
    PopupWorld world;
    SearchPopup& popup;
    ScreenLook screen;
    DeckLoader loader;
    FakeDrag* drag = nullptr;

    std::mutex mutex;
    std::optional<LookResult> popup_look;
    std::deque<std::optional<LookResult>> fresh_looks;  // the loader's own looks, in order
    std::optional<LookResult> fresh;                    // and after those
    bool no_picture = false;
    std::atomic<int> captures{0};
    std::atomic<int> forgets{0};
    std::vector<bool> reuses;
    QString ocr_missing;
    QSet<QString> gone;
    QStringList counted;
    std::vector<report::Fields> misses;
    QStringList messages;
    QList<int> sleeps;
};

}  // namespace quarlo::test
