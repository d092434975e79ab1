#pragma once
// The stand-in DJ program (dj_standin) run as a separate process for X11 tests, through a link
// that gives its process the executable name asked for ("Traktor.exe").
#include "os/winutil.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace quarlo::test {

class StandInProcess {
public:
    // Starts `program` (the stand-in's path) under the name `executable` and waits for its window.
    StandInProcess(const QString& program, const QString& executable, const QStringList& args);
    ~StandInProcess();

    // The next output line that starts with `prefix`, waited for while the event loop runs; empty
    // when none comes in time. The line is taken out of what is left to read.
    QString line(const QString& prefix, int ms = 5000);

    WindowId id;

private:
    QTemporaryDir dir_;
    QProcess proc_;
    QString out_;
};

}  // namespace quarlo::test
