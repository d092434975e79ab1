/*
 * Holds replaceable hooks and values for the Telegram code behind one mutex, handing out copies;
 * without an installed value, refresh_switches() gives false and app_version() the built-in
 * version.
 */
#include "telegram/ports.h"

#include <memory>
#include <mutex>

namespace quarlo::telegram {
namespace {

std::mutex g_lock;
HebrewPort g_hebrew;
std::function<bool()> g_refresh;
QString g_version;

}  // namespace

HebrewPort hebrew() {
    std::lock_guard hold(g_lock);
    return g_hebrew;
}

void install_hebrew(HebrewPort port) {
    std::lock_guard hold(g_lock);
    g_hebrew = std::move(port);
}

bool refresh_switches() {
    // Copied under the lock but called after its release, so the function may use this file's
    // other calls without deadlock.
    std::function<bool()> fn;
    {
        std::lock_guard hold(g_lock);
        fn = g_refresh;
    }
    return fn ? fn() : false;
}

void install_refresh_switches(std::function<bool()> fn) {
    std::lock_guard hold(g_lock);
    g_refresh = std::move(fn);
}

QString app_version() {
    std::lock_guard hold(g_lock);
    return g_version.isEmpty() ? QStringLiteral(QUARLO_VERSION) : g_version;
}

void install_app_version(QString version) {
    std::lock_guard hold(g_lock);
    g_version = std::move(version);
}

}  // namespace quarlo::telegram
