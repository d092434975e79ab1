#include "support/fake_sysutil.h"

#include "app/sysutil.h"

#include <QDir>

namespace quarlo::test {

FakeSysUtil::FakeSysUtil() {
    home = root.path() + QStringLiteral("/home/tester");
    local = home + QStringLiteral("/AppData/Local");
    roaming = home + QStringLiteral("/AppData/Roaming");
    executable = root.path() + QStringLiteral("/Program Files/DJ Sorvane/DJSorvane.exe");
    QDir().mkpath(local);
    QDir().mkpath(roaming);
}

bool FakeSysUtil::already_running(const QString& name) {
    if (marks_held_elsewhere.count(name) || marks_held_here.count(name)) return true;
    marks_held_here.insert(name);
    return false;
}

bool FakeSysUtil::process_running(const QString& name_prefix) {
    ++process_walks;
    for (const QString& p : processes)
        if (p.toLower().startsWith(name_prefix.toLower())) return true;
    return false;
}

std::optional<QString> FakeSysUtil::startup_entry(const QString& name) {
    if (startup_list_broken) throw std::runtime_error("start-up list unavailable");
    auto it = startup_entries.find(name);
    if (it == startup_entries.end()) return std::nullopt;
    return it->second;
}

void FakeSysUtil::set_startup_entry(const QString& name, const QString& command_line) {
    if (startup_list_broken) throw std::runtime_error("start-up list unavailable");
    ++startup_writes;
    startup_entries[name] = command_line;
}

bool FakeSysUtil::remove_startup_entry(const QString& name) {
    if (startup_list_broken) throw std::runtime_error("start-up list unavailable");
    return startup_entries.erase(name) > 0;
}

FakeSysUtil& fake_os() {
    auto* f = dynamic_cast<FakeSysUtil*>(&sysutil());
    if (!f) throw std::logic_error("the fake OS layer is not installed");
    return *f;
}

}  // namespace quarlo::test
