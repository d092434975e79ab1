// The start-with-the-computer entry of the X11 backend: an XDG autostart file that no other
// account may change, whatever the umask the program was started with.
#include "os/x11/x11_sysutil.h"

#include "support/temp_env.h"
#include "support/umask.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quarlo;
using quarlo::test::ScopedEnv;
using quarlo::test::ScopedUmask;

namespace {

mode_t mode_of(const QString& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

}  // namespace

TEST(OsAutostart, TheEntryAndItsFoldersAreWritableByTheirOwnerAloneUnderUmask000) {
    QTemporaryDir dir;
    const QString config = dir.path() + "/new/config";
    const ScopedEnv xdg("XDG_CONFIG_HOME", config);
    X11SysUtil os;
    const QString file = X11SysUtil::autostart_file("DJ Sorvane");
    ASSERT_EQ(QFileInfo(file).absolutePath(), config + "/autostart");
    {
        const ScopedUmask open(0);
        os.set_startup_entry("DJ Sorvane", "\"/opt/dj sorvane/djsorvane\" --login");
        // Written again over an entry another program left open to all.
        ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);
        os.set_startup_entry("DJ Sorvane", "/opt/djsorvane --login");
    }
    EXPECT_EQ(mode_of(file), mode_t(0644));
    for (const QString& folder : {config + "/autostart", config, dir.path() + "/new"})
        EXPECT_EQ(mode_of(folder), mode_t(0755)) << folder.toStdString();
    EXPECT_EQ(os.startup_entry("DJ Sorvane"), QString("/opt/djsorvane --login"));
}
