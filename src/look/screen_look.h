#pragma once
// The look the search window takes each time it opens: the picture is taken on the UI thread
// before the window shows itself (so nothing of this program covers the DJ software), and read on
// a worker thread while the DJ types. The deck loader takes the finished look when a load starts,
// waiting for it a little, instead of making one of its own.
#include "look/analyze.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace quarlo {

class SysUtil;

class ScreenLook {
public:
    explicit ScreenLook(SysUtil& os);

    // Takes the picture now and starts its analysis (memo allowed) on a worker thread; returns at
    // once. UI thread. `traktor_in_front`: the DJ program's window was the foreground window.
    void look_async(bool traktor_in_front = true);
    // The latest look's result, after waiting for the look under way at most `wait`; after a
    // timeout the previous result (or none).
    std::optional<LookResult> result();

    // True when the latest look may serve the next drop; the loader clears it once used.
    std::atomic<bool> valid{false};

    // What a look runs; tests put slow or failing ones here. Set before looks start.
    std::function<std::optional<ScreenShot>(SysUtil&)> capture = traktor_view::capture;
    std::function<std::optional<LookResult>(const ScreenShot&, bool)> analysis = traktor_view::analyze;
    std::chrono::milliseconds wait{3000};

private:
    // Shared with the workers, which may outlive this object.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = true;                           // no look of the latest generation under way
        quint64 generation = 0;
        std::shared_ptr<const LookResult> result;
    };
    SysUtil& os_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarlo
