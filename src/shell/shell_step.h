#pragma once
// One step of a shell sequence (activation, standby, a finished download): a failure is logged
// and the next steps still run, so a broken part never leaves the shell half done.
#include "util/log.h"

#include <QString>
#include <functional>

namespace quarlo::shell {

inline void step(const char* phase, const char* name, const std::function<void()>& fn) {
    try {
        fn();
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("%1: %2").arg(QLatin1String(phase), QLatin1String(name)));
    }
}

}  // namespace quarlo::shell
