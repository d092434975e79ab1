#pragma once
// A scripted OS layer for tests: processes, folders, the single-instance mark and the start-up
// list are plain data a test sets and reads.
#include "os/winutil.h"
#include "support/fake_drives.h"

#include <QStringList>
#include <QTemporaryDir>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>

namespace quarlo::test {

class FakeSysUtil : public SysUtil {
public:
    FakeSysUtil();

    bool already_running(const QString& name) override;
    bool process_running(const QString& name_prefix) override;
    QString home_folder() override { return home; }
    QString local_app_data() override { return local; }
    QString roaming_app_data() override { return roaming; }
    Drives& drives() override { return fake_drives; }
    std::optional<QString> startup_entry(const QString& name) override;
    void set_startup_entry(const QString& name, const QString& command_line) override;
    bool remove_startup_entry(const QString& name) override;
    QString own_executable() override { return executable; }
    void prepare_app(QCoreApplication&) override { ++prepared; }
    QString tray_place() const override { return QStringLiteral("ליד השעון"); }

    // Scripted state.
    FakeDrives fake_drives;
    QTemporaryDir root;
    QString home, local, roaming, executable;
    QStringList processes;                     // executable file names of running processes
    std::set<QString> marks_held_elsewhere;    // single-instance marks another process holds
    std::set<QString> marks_held_here;
    std::map<QString, QString> startup_entries;
    bool startup_list_broken = false;          // every start-up list call fails
    int process_walks = 0;
    int startup_writes = 0;
    int prepared = 0;
};

// The installed fake; fails the test when the installed layer is not the fake.
FakeSysUtil& fake_os();

}  // namespace quarlo::test
