/*
 * Writes a bus configuration into a temporary folder, runs dbus-daemon on it and publishes the
 * printed address through env_. If a step fails, the constructor returns early and the address
 * stays empty, so callers can check address() before using the bus.
 */
#include "support/session_bus.h"

#include <QFile>
#include <QStandardPaths>

namespace quarlo::test {

PrivateSessionBus::PrivateSessionBus() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() || !dir_.isValid()) return;
    const QString config = dir_.path() + QStringLiteral("/bus.conf");
    QFile conf(config);
    if (!conf.open(QIODevice::WriteOnly)) return;
    conf.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen><auth>EXTERNAL</auth>"
                              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                   .arg(dir_.path())
                   .toUtf8());
    conf.close();
    // With --nofork the daemon stays the direct child of daemon_, so the destructor's terminate()
    // reaches it.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(5000)) return;
    // The address is printed once the bus listens.
    while (!daemon_.canReadLine() && daemon_.waitForReadyRead(5000)) {
    }
    // If nothing was printed within the wait, readLine() gives an empty string and the environment
    // stays untouched.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    if (!address_.isEmpty()) env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateSessionBus::~PrivateSessionBus() {
    // The override goes first, before the bus it points to is stopped.
    env_.reset();
    if (daemon_.state() == QProcess::NotRunning) return;
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
}

}  // namespace quarlo::test
