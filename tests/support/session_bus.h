#pragma once
// A private session bus for tests: a dbus-daemon of its own with no service activation, so that
// nothing of the machine's own desktop is started, asked or touched. While it lives it is the
// process's session bus (DBUS_SESSION_BUS_ADDRESS).
#include "support/temp_env.h"

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>

namespace quarlo::test {

class PrivateSessionBus {
public:
    // Starts the bus and waits until it takes connections.
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // The bus's address for DBUS_SESSION_BUS_ADDRESS; empty when it did not start.
    QString address() const { return address_; }

private:
    QTemporaryDir dir_;
    QProcess daemon_;
    QString address_;
    std::optional<ScopedEnv> env_;
};

}  // namespace quarlo::test
