#pragma once
// A global shortcut: a key combination that calls back whatever window has the focus. The OS
// layer takes the combination from the system; a native event filter on the application catches
// its presses on the UI thread. Everything here runs on the UI thread.
#include <QAbstractNativeEventFilter>
#include <QString>
#include <functional>
#include <memory>

class QCoreApplication;

namespace quarlo {

class SysUtil;

class Hotkey {
public:
    // Keeps normal(shortcut) (an empty text gives the default shortcut) and installs the filter on
    // `app`; registers nothing.
    Hotkey(QCoreApplication& app, SysUtil& os, std::function<void()> callback, const QString& shortcut = {},
           int hotkey_id = 1);
    ~Hotkey();
    Hotkey(const Hotkey&) = delete;
    Hotkey& operator=(const Hotkey&) = delete;

    // Takes the combination when not held yet ("register" is a C++ keyword); true while held.
    bool register_();
    // Releases the combination, whatever `registered` says.
    void unregister();
    bool registered() const { return on_; }
    // Switches to another shortcut. False when the system refuses it: the old text is back, and
    // held again when it was held before.
    bool change(const QString& shortcut);
    int hotkey_id() const { return hotkey_id_; }

    // The canonical shortcut text; the owner may write a new canonical text into it, which takes
    // effect at the next register_().
    QString shortcut;

private:
    class Filter;
    SysUtil& os_;
    int hotkey_id_;
    bool on_ = false;
    std::unique_ptr<Filter> filter_;
};

}  // namespace quarlo
