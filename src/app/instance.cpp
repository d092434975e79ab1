/*
 * Polls for another copy through the caller's check, and passes a show request as a file whose
 * existence is the whole message.
 */
#include "app/instance.h"

#include "util/native_path.h"

#include <QFile>
#include <chrono>
#include <thread>

namespace quarlo::app {

bool second_copy(const std::function<bool()>& running, bool updated, int pause_ms) {
    bool r = running();
    if (updated) {
        // With the default 500 ms pause, 40 rounds wait about 20 seconds, ending early once
        // `running` answers false.
        for (int i = 0; i < 40 && r; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            r = running();
        }
    }
    return r;
}

void drop_show_request(const QString& path, bool login) {
    if (login) return;
    (void)file_native::create_empty(file_native::native_path(path));
}

bool take_show_request(const QString& path) {
    if (!QFile::exists(path)) return false;
    QFile::remove(path);
    return true;
}

}  // namespace quarlo::app
