/*
 * Lets the system pick a loopback port by binding port 0, then frees it on return.
 */
#include "online_fixture.h"

#include <QTcpServer>

namespace quarlo::test {

int free_port() {
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

QString closed_port_url() { return QStringLiteral("http://127.0.0.1:%1").arg(free_port()); }

}  // namespace quarlo::test
