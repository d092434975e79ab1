#include "app/autostart.h"

#include "support/fake_sysutil.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace quarlo;

TEST(Autostart, StartedByLogin) {
    struct Case {
        QStringList args;
        bool want;
    } cases[] = {
        {{QStringLiteral("/opt/dj/djsorvane"), QStringLiteral("--autostart")}, true},
        {{QStringLiteral("/opt/dj/djsorvane"), QStringLiteral("--x"), QStringLiteral("--autostart")}, true},
        {{QStringLiteral("/opt/dj/djsorvane"), QStringLiteral("--AUTOSTART")}, false},
        {{QStringLiteral("C:\\Apps\\dj sorvane autostart.EXE")}, true},
        {{QStringLiteral("C:\\Apps\\DJ Sorvane.exe")}, false},
        {{QString()}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(autostart::started_by_login(c.args), c.want) << c.args.join(QLatin1Char(' ')).toStdString();
}

TEST(Autostart, CommandLineIsQuotedOnlyWhenNeeded) {
    EXPECT_EQ(autostart::join_command_line({QStringLiteral("C:\\Program Files\\DJ\\x.exe"), QStringLiteral("--autostart")}),
              QStringLiteral("\"C:\\Program Files\\DJ\\x.exe\" --autostart"));
    EXPECT_EQ(autostart::join_command_line({QStringLiteral("/opt/dj/x"), QStringLiteral("--autostart")}),
              QStringLiteral("/opt/dj/x --autostart"));
    EXPECT_EQ(autostart::join_command_line({QString(), QStringLiteral("a\tb")}), QStringLiteral("\"\" \"a\tb\""));
}

TEST(Autostart, ApplyWritesOnceRewritesAfterAMoveAndDeletes) {
    test::FakeSysUtil os;
    QDir().mkpath(QFileInfo(os.executable).absolutePath());
    QFile exe(os.executable);
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    test::LogCapture capture;
    const QStringList args{os.executable};
    const QString name = autostart::NAME();
    EXPECT_EQ(name, QStringLiteral("DJ Sorvane (owner)"));

    autostart::apply(true, os, args);
    ASSERT_TRUE(os.startup_entries.count(name));
    EXPECT_EQ(os.startup_entries[name], QLatin1Char('"') + os.executable + QStringLiteral("\" --autostart"));
    autostart::apply(true, os, args);
    EXPECT_EQ(os.startup_writes, 1);
    EXPECT_EQ(capture.count(QStringLiteral("autostart on:")), 1);

    os.startup_entries[name] = QStringLiteral("C:\\old\\place.exe --autostart");  // an older copy's path
    autostart::apply(true, os, args);
    EXPECT_EQ(os.startup_writes, 2);

    autostart::apply(false, os, args);
    EXPECT_FALSE(os.startup_entries.count(name));
    EXPECT_EQ(capture.count(QStringLiteral("autostart off"), QStringLiteral("INFO")), 1);
    autostart::apply(false, os, args);
    EXPECT_EQ(capture.count(QStringLiteral("autostart off")), 1);  // nothing to delete: silent
}

TEST(Autostart, FailuresAreLoggedNeverThrown) {
    test::FakeSysUtil os;
    os.startup_list_broken = true;
    test::LogCapture capture;
    EXPECT_NO_THROW(autostart::apply(true, os, {os.executable}));
    EXPECT_NO_THROW(autostart::apply(false, os, {os.executable}));
    EXPECT_EQ(capture.count(QStringLiteral("autostart on"), QStringLiteral("ERROR")), 1);
    EXPECT_EQ(capture.count(QStringLiteral("autostart off"), QStringLiteral("ERROR")), 1);
}

TEST(Autostart, CommandFallsBackToTheOwnExecutable) {
    test::FakeSysUtil os;
    QDir().mkpath(QFileInfo(os.executable).absolutePath());
    QFile exe(os.executable);
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.close();
    // Started through a name that is not a file (a launcher alias): the program's own file.
    EXPECT_EQ(autostart::command(os, {QStringLiteral("no-such-launcher")}),
              (QStringList{os.executable, QStringLiteral("--autostart")}));
    // Started as "x" where "x.exe" is the file.
    const QString bare = os.executable.chopped(4);
    EXPECT_EQ(autostart::command(os, {bare}), (QStringList{os.executable, QStringLiteral("--autostart")}));
}
