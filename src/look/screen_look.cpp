/*
 * Takes the picture on the calling thread, has a worker analyse it, and lets result() wait for the
 * answer. Both sides meet in one shared state under its mutex: the generation number decides whose
 * answer counts, and `done` ends the wait.
 */
#include "look/screen_look.h"

#include "util/log.h"
#include "util/worker.h"

namespace quarlo {

ScreenLook::ScreenLook(SysUtil& os) : os_(os) {}

void ScreenLook::look_async(bool traktor_in_front) {
    std::optional<ScreenShot> shot = capture(os_);
    valid = shot.has_value() && traktor_in_front;
    quint64 generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        // A look still running for an earlier opening must not answer this one.
        generation = ++state_->generation;
        state_->done = !shot;
        if (!shot) state_->result.reset();
    }
    if (!shot) {
        state_->changed.notify_all();
        return;
    }
    worker::start_worker(QStringLiteral("screen look"), [state = state_, analysis = analysis, shot = std::move(*shot), generation] {
        std::shared_ptr<const LookResult> answer;
        try {
            if (std::optional<LookResult> r = analysis(shot, true)) answer = std::make_shared<const LookResult>(std::move(*r));
        } catch (...) {
            // A failed analysis leaves `answer` null. It is still stored below with `done` set, so
            // result() wakes and returns nothing instead of sitting out the whole wait.
            log::error_current(lcQuarlo(), QStringLiteral("traktor view"));
        }
        {
            std::lock_guard lock(state->mutex);
            if (state->generation != generation) return;
            state->result = std::move(answer);
            state->done = true;
        }
        state->changed.notify_all();
    });
}

std::optional<LookResult> ScreenLook::result() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, wait, [this] { return state_->done; });
    if (!state_->result) return std::nullopt;
    return *state_->result;
}

}  // namespace quarlo
