/*
 * Runs a program through a link in a temporary directory and talks to it by its standard output.
 * Lines not yet asked for stay in out_, so they can be requested out of order.
 */
#include "support/standin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace quarlo::test {

StandInProcess::StandInProcess(const QString& program, const QString& executable, const QStringList& args) {
    const QString link = dir_.path() + QLatin1Char('/') + executable;
    QFile::link(program, link);
    proc_.start(link, args);
    const QString ready = line(QStringLiteral("ready "), 10000);
    id = WindowId(ready.mid(6).toULongLong());
}

StandInProcess::~StandInProcess() {
    proc_.kill();
    // Waits for the exit before the members, and with them the link's directory, are destroyed.
    proc_.waitForFinished();
}

QString StandInProcess::line(const QString& prefix, int ms) {
    QElapsedTimer t;
    t.start();
    do {
        out_ += QString::fromUtf8(proc_.readAllStandardOutput());
        const QStringList lines = out_.split(QLatin1Char('\n'));
        // The last piece has no newline yet, so it stays in out_ until the rest arrives.
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines[i].startsWith(prefix)) {
                QStringList rest = lines;
                rest.removeAt(i);
                out_ = rest.join(QLatin1Char('\n'));
                return lines[i];
            }
        QTest::qWait(10);
    } while (t.elapsed() < ms);
    return {};
}

}  // namespace quarlo::test
