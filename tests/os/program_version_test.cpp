// Which Traktor runs: the version record of a Windows program file, the per-process cache, and
// the X11 backend finding the file a Wine-like process keeps mapped.
#include "os/program_version.h"
#include "os/x11/x11_sysutil.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quarlo;
using winutil::TraktorVersions;

namespace {

// A program file's bytes: filler, then a version record of file version a.b.c.d.
QByteArray program_file(int a, int b, int c, int d, int filler = 1001) {
    QByteArray out(filler, 'x');
    auto word = [&](quint16 v) { out.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto dword = [&](quint32 v) { word(quint16(v & 0xFFFF)), word(quint16(v >> 16)); };
    word(0x34C);  // record length
    word(52);     // size of the fixed record
    word(0);
    for (char ch : QByteArrayLiteral("VS_VERSION_INFO")) word(quint16(ch));
    word(0);      // the key's zero character
    word(0);      // padding to 32 bits
    dword(0xFEEF04BD);
    dword(0x00010000);
    dword(quint32(a) << 16 | quint32(b));
    dword(quint32(c) << 16 | quint32(d));
    out.append(QByteArray(40, '\0'));
    return out;
}

}  // namespace

TEST(OsProgramVersion, ReadsTheVersionRecord) {
    EXPECT_EQ(winutil::pe_file_version(program_file(4, 4, 2, 0)), QVersionNumber(4, 4, 2));
    EXPECT_EQ(winutil::pe_file_version(program_file(3, 11, 1, 17, 6)), QVersionNumber(3, 11, 1));
    EXPECT_EQ(winutil::pe_file_version(QByteArray(5000, 'M')), std::nullopt);
    QByteArray broken = program_file(4, 4, 2, 0);
    broken[1001 + 40] = 0;  // the record's signature
    EXPECT_EQ(winutil::pe_file_version(broken), std::nullopt);
    EXPECT_EQ(winutil::pe_file_version(program_file(4, 4, 2, 0).left(1001 + 50)), std::nullopt);  // cut short
}

TEST(OsProgramVersion, CacheReadsEachProcessOnceAndAgreesOnOneVersion) {
    TraktorVersions cache;
    std::map<qint64, std::optional<QVersionNumber>> files{
        {10, QVersionNumber(4, 4, 2)}, {11, QVersionNumber(3, 11, 1)}, {12, std::nullopt}, {13, QVersionNumber(4, 4, 2)}};
    int reads = 0;
    auto read = [&](qint64 pid) { return ++reads, files.at(pid); };
    auto current = [&](std::vector<TraktorVersions::Process> running) { return cache.current(running, read); };

    EXPECT_EQ(current({{1, "explorer.exe"}, {2, "TraktorAudioService.exe"}}), std::nullopt);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(current({{10, "Traktor.exe"}}), QVersionNumber(4, 4, 2));
    EXPECT_EQ(current({{10, "Traktor.exe"}, {11, "Traktor Pro 3.exe"}}), std::nullopt);  // two versions
    EXPECT_EQ(current({{10, "Traktor.exe"}, {13, "TRAKTOR.EXE"}}), QVersionNumber(4, 4, 2));
    EXPECT_EQ(current({{10, "Traktor.exe"}, {12, "Traktor.exe"}}), QVersionNumber(4, 4, 2));  // unreadable beside one
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(current({{12, "Traktor.exe"}}), std::nullopt);  // alone: none, and not read again
    EXPECT_EQ(current({{12, "Traktor.exe"}}), std::nullopt);
    EXPECT_EQ(reads, 4);
    EXPECT_EQ(current({}), std::nullopt);                     // ended processes leave the cache
    EXPECT_EQ(current({{10, "Traktor.exe"}}), QVersionNumber(4, 4, 2));
    EXPECT_EQ(reads, 5);
}

TEST(OsProgramVersion, FindsTheProgramFileAWineProcessKeepsMapped) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/bin") && QDir().mkpath(dir.path() + "/Program Files/Traktor"));
    // The process is named like the Windows program, and keeps the program file mapped.
    const QString program = dir.path() + "/Program Files/Traktor/Traktor.exe";
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(program_file(4, 4, 2, 13));
    f.close();
    const QString named = dir.path() + "/bin/Traktor.exe";
    ASSERT_TRUE(QFile::link(QStringLiteral(QUARLO_DJ_STANDIN_EXE), named));

    X11SysUtil os;
    EXPECT_EQ(os.traktor_version(), std::nullopt);
    QProcess p;
    p.start(named, {"--headless", "--map", program});
    ASSERT_TRUE(p.waitForReadyRead(10000)) << p.errorString().toStdString();
    EXPECT_TRUE(os.process_running("TRAKTOR"));
    EXPECT_EQ(os.traktor_version(), QVersionNumber(4, 4, 2));
    p.kill();
    p.waitForFinished();
    EXPECT_EQ(os.traktor_version(), std::nullopt);
}
