#pragma once
// Runs a crash helper and kills it with SIGKILL at a point of its work: the kill tests' one way of
// pulling the plug on a process that is writing files.
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace quarlo::test {

// Kills at random moments per writer: a few in every test run, and as many as the environment
// variable QUARLO_KILL_ROUNDS asks for in a run by hand (at least 50 before a change to a writer).
inline int kill_rounds(int in_ci) {
    bool ok = false;
    const int asked = qEnvironmentVariableIntValue("QUARLO_KILL_ROUNDS", &ok);
    return ok && asked > 0 ? asked : in_ci;
}

// Starts `exe` with `args`; kills it after `random_ms`, or, when that is 0, once it prints the
// "at " line of the phase it was told to stop at (a failure when it never does). True when the
// helper was still running when killed, as a crash in the middle of its work.
inline bool run_and_kill(const QString& exe, const QStringList& args, int random_ms = 0) {
    QProcess p;
    p.start(exe, args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << exe.toStdString();
        return false;
    }
    if (random_ms > 0) {
        QThread::msleep(random_ms);
    } else {
        QElapsedTimer t;
        t.start();
        QByteArray out;
        while (!out.contains("at ") && t.elapsed() < 240000 && p.state() == QProcess::Running) {
            p.waitForReadyRead(200);
            out += p.readAllStandardOutput();
        }
        if (!out.startsWith("at ")) {
            ADD_FAILURE() << "never reached " << args.join(QLatin1Char(' ')).toStdString() << ": " << out.toStdString()
                          << p.readAllStandardError().toStdString();
        }
    }
    const bool running = p.state() == QProcess::Running;
    if (running) ::kill(pid_t(p.processId()), SIGKILL);
    if (!p.waitForFinished(10000)) ADD_FAILURE() << "the helper did not end after SIGKILL";
    return running && p.exitStatus() == QProcess::CrashExit;
}

}  // namespace quarlo::test
