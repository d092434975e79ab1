#include "os/hotkey.h"

#include "os/hotkeys.h"
#include "os/winutil.h"
#include "util/log.h"

#include <QCoreApplication>

namespace {
QUARLO_LOGGER(lcWinutil, "quarlo.winutil")
}

namespace quarlo {

// Answers the presses of one id. A callback's exception never leaves the filter: it is logged
// and the event passes on as not handled, so the next press runs the callback again.
class Hotkey::Filter : public QAbstractNativeEventFilter {
public:
    Filter(SysUtil& os, std::function<void()> callback, int id) : os_(os), callback_(std::move(callback)), id_(id) {}

    bool nativeEventFilter(const QByteArray& event_type, void* message, qintptr* result) override {
        try {
            if (!os_.is_hotkey_msg(event_type, message, id_)) return false;
            callback_();
            if (result) *result = 0;
            return true;
        } catch (...) {
            log::error_current(lcWinutil(), QStringLiteral("Uncaught"));
            if (result) *result = 0;
            return false;
        }
    }

private:
    SysUtil& os_;
    std::function<void()> callback_;
    int id_;
};

Hotkey::Hotkey(QCoreApplication& app, SysUtil& os, std::function<void()> callback, const QString& shortcut, int hotkey_id)
    : shortcut(hotkeys::normal(shortcut.isEmpty() ? hotkeys::DEFAULT : shortcut)),
      os_(os),
      hotkey_id_(hotkey_id),
      filter_(std::make_unique<Filter>(os, std::move(callback), hotkey_id)) {
    app.installNativeEventFilter(filter_.get());
}

// The filter removes itself from the application when it is destroyed.
Hotkey::~Hotkey() = default;

bool Hotkey::register_() {
    if (!on_) on_ = os_.register_hotkey(shortcut, hotkey_id_);
    return on_;
}

void Hotkey::unregister() {
    os_.unregister_hotkey(hotkey_id_);
    on_ = false;
}

bool Hotkey::change(const QString& new_spec) {
    const QString old_spec = shortcut;
    const bool was_on = on_;
    unregister();
    shortcut = hotkeys::normal(new_spec);
    if (register_()) return true;
    shortcut = old_spec;
    if (was_on) register_();
    return false;
}

}  // namespace quarlo
