#pragma once
#include <QByteArray>
#include <QString>

namespace quarlo::test {

// What a test binary said when it ran again in a private mount namespace.
struct NamespaceRun {
    bool started = false;   // "unshare" could be started
    bool finished = false;  // within the time given
    int exit_code = -1;
    QByteArray output;      // standard output and error together
    // unshare itself refused (no right to make the namespace): the test binary never ran.
    bool refused() const { return started && exit_code != 0 && !output.contains("[==========]"); }
};

// Runs this test binary again, limited to `gtest_filter`, in a private mount namespace, with the
// environment variable `inside_flag` set to "1" so the tests know where they run. Mounts made there
// vanish with the namespace, so a test may mount what it needs without a trace on the machine.
NamespaceRun run_in_private_mounts(const char* inside_flag, const QString& gtest_filter, int timeout_ms);

}  // namespace quarlo::test
