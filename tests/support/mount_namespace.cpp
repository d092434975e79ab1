/*
 * Starts the running test executable again through unshare and gathers its exit code and output,
 * returning early if unshare can't be started. The child inherits this environment plus the flag.
 */
#include "support/mount_namespace.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace quarlo::test {

NamespaceRun run_in_private_mounts(const char* inside_flag, const QString& gtest_filter, int timeout_ms) {
    NamespaceRun run;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(inside_flag), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // unshare replaces itself with the test binary, so the kill below reaches the tests
    // themselves.
    p.start(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                                        QCoreApplication::applicationFilePath(),
                                        QStringLiteral("--gtest_filter=") + gtest_filter});
    run.started = p.waitForStarted();
    if (!run.started) return run;
    run.finished = p.waitForFinished(timeout_ms);
    if (!run.finished) {
        p.kill();
        // This second wait lets the killed process end before its exit code and output are read.
        p.waitForFinished();
    }
    run.exit_code = p.exitCode();
    run.output = p.readAll();
    return run;
}

}  // namespace quarlo::test
