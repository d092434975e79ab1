#include "util/atomic_file.h"
#include "util/atomic_file_writer.h"
#include "util/native_path.h"

#include "support/planted_link.h"
#include "support/umask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quarlo;
using quarlo::test::ScopedUmask;

namespace {

QByteArray read_all(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A rename that is refused as if another program held the target, `refusals` times.
atomic_file::Options refusing(int refusals, int* calls) {
    atomic_file::Options o;
    o.step = std::chrono::milliseconds(1);
    o.rename = [refusals, calls](const QString& from, const QString& to) {
        if (++*calls <= refusals)
            throw std::filesystem::filesystem_error("held", std::make_error_code(std::errc::permission_denied));
        std::filesystem::rename(file_native::native_path(from), file_native::native_path(to));
    };
    return o;
}

int mode_of(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

TEST(AtomicFile, ReplacesContentAndLeavesNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/sub/folder/file.json");
    atomic_file::write(path, "old");
    atomic_file::write(path, "new content");
    EXPECT_EQ(read_all(path), "new content");
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".tmp")));
}

// A Hebrew user name puts Hebrew in the path of every file the program writes (settings.json
// first): the path reaches the system whole, and the file is found under the name it was given.
TEST(AtomicFile, WritesIntoAFolderWithAHebrewName) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/Users/\u05D3\u05E0\u05D9/DJ Sorvane");
    const QString path = folder + QStringLiteral("/settings.json");
    EXPECT_EQ(file_native::native_path(path),
              file_native::native_path(dir.path()) / u8"Users" / u8"\u05D3\u05E0\u05D9" / u8"DJ Sorvane" / u8"settings.json");
    atomic_file::write(path, "old");
    atomic_file::write(path, "new");
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("settings.json")});
    EXPECT_TRUE(std::filesystem::is_regular_file(file_native::native_path(path)));
}

// A rewrite never loosens a file: what the user (or this program) made private stays so.
TEST(AtomicFile, KeepsTheFilesRightsAndMakesPrivateFilesPrivate) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    for (const auto mode : {QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup}) {
        atomic_file::write(path, "old");
        ASSERT_TRUE(QFile::setPermissions(path, mode));
        atomic_file::write(path, "new");
        EXPECT_EQ(QFile::permissions(path) & 0x7077, mode);  // owner, group, others (not "user")
        EXPECT_EQ(read_all(path), "new");
    }
    atomic_file::Options own;
    own.private_file = true;
    const QString secret = dir.path() + QStringLiteral("/new/folder/secret.json");
    QFile left(secret + QStringLiteral(".tmp"));  // left behind by an earlier run, readable by all
    QDir().mkpath(QFileInfo(secret).absolutePath());
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    ASSERT_TRUE(QFile::setPermissions(left.fileName(), QFileDevice::Permissions(0x6666)));
    atomic_file::write(secret, "token", own);
    EXPECT_EQ(QFile::permissions(secret) & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFile::permissions(QFileInfo(secret).absolutePath()) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(AtomicFile, RetriesWhileHeldThenSucceeds) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    atomic_file::write(path, "old");
    int calls = 0;
    atomic_file::write(path, "new", refusing(3, &calls));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(read_all(path), "new");
}

TEST(AtomicFile, GivesUpAfterTenHeldTriesKeepingOldContent) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    atomic_file::write(path, "old");
    int calls = 0;
    try {
        atomic_file::write(path, "new", refusing(100, &calls));
        FAIL() << "expected WriteError";
    } catch (const atomic_file::WriteError& e) {
        EXPECT_TRUE(e.held);
    }
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(read_all(path), "old");
}

TEST(AtomicFile, OtherFailureIsNotHeldAndKeepsOldContent) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/f");
    atomic_file::write(path, "old");
    QDir().mkpath(path + QStringLiteral(".tmp"));  // the temporary name is taken by a folder
    try {
        atomic_file::write(path, "new");
        FAIL() << "expected WriteError";
    } catch (const atomic_file::WriteError& e) {
        EXPECT_FALSE(e.held);
    }
    EXPECT_EQ(read_all(path), "old");
}

// Someone who may write in the folder plants a link at the temporary name: whatever rights the
// write gives, it goes on in a file of its own and never writes, creates or changes through the
// link.
TEST(AtomicFile, NeverWritesThroughALinkAtTheTemporaryName) {
    QTemporaryDir dir;
    const QString outside = dir.path() + QStringLiteral("/outside");
    atomic_file::Options own;
    own.private_file = true;
    atomic_file::Options fixed;
    fixed.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const struct {
        const char* name;
        atomic_file::Options options;
        bool existing;  // a file to replace, whose rights (0644) the write keeps
        QString suffix;
    } cases[] = {
        {"new file", {}, false, QStringLiteral(".tmp")},
        {"kept rights", {}, true, QStringLiteral(".tmp")},
        {"private", own, true, QStringLiteral(".tmp")},
        {"fixed rights", fixed, false, QStringLiteral(".tmp")},
        {"own suffix", {}, true, QStringLiteral(".srvn.tmp")},
    };
    for (const auto& c : cases) {
        const QString path = dir.path() + QLatin1Char('/') + QLatin1String(c.name) + QStringLiteral("/file.json");
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (c.existing) {
            atomic_file::write(path, "old");
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));
        }
        const test::PlantedLink link(path + c.suffix, outside);
        atomic_file::Writer w(path, c.options, c.suffix);
        w.write("new");
        w.commit();
        EXPECT_EQ(read_all(path), "new") << c.name;
        EXPECT_TRUE(link.untouched_by(path)) << c.name;
    }
    // A link to nothing yet: nothing is created at its target.
    const QString path = dir.path() + QStringLiteral("/dangling/file.json");
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString nowhere = outside + QStringLiteral("/created through the link");
    ASSERT_TRUE(QFile::link(nowhere, path + QStringLiteral(".tmp")));
    atomic_file::write(path, "new");
    EXPECT_EQ(read_all(path), "new");
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_FALSE(QFileInfo(path).isSymLink());
}

// A named pipe at the temporary name would hold an open for writing until someone reads it.
TEST(AtomicFile, APipeAtTheTemporaryNameIsReplacedNotOpened) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/settings.json");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path + QStringLiteral(".tmp")).constData(), 0600), 0);
    atomic_file::write(path, "new");
    EXPECT_EQ(read_all(path), "new");
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".tmp")));
}

// Under umask 000 a folder made with default rights would be open to every account; under 0222
// its owner could not write in it. Each folder made is its owner's alone; those that were there
// keep their rights, and make_private_dir tightens only the folder it was asked for.
TEST(AtomicFile, EveryFolderMadeIsTheOwnersAloneWhateverTheUmask) {
    QTemporaryDir dir;
    const QString kept = dir.path() + QStringLiteral("/kept");
    ASSERT_TRUE(QDir().mkpath(kept));
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0755), 0);
    for (const mode_t mask : {mode_t(0), mode_t(0222), mode_t(077)}) {
        const QString top = kept + QStringLiteral("/mask %1").arg(int(mask), 0, 8);
        const QStringList made = {top, top + QStringLiteral("/.local"), top + QStringLiteral("/.local/share"),
                                  top + QStringLiteral("/.local/share/Quarlo")};
        {
            const ScopedUmask scoped(mask);
            ASSERT_TRUE(atomic_file::make_dirs(made.last() + QLatin1Char('/')));
            // A file written into a new folder makes it the same way.
            atomic_file::write(top + QStringLiteral("/.cache/Quarlo/x/file"), "x");
        }
        for (const QString& f : made + QStringList{top + QStringLiteral("/.cache"), top + QStringLiteral("/.cache/Quarlo"),
                                                   top + QStringLiteral("/.cache/Quarlo/x")})
            EXPECT_EQ(mode_of(f), 0700) << f.toStdString() << " under umask " << std::oct << mask;
    }
    EXPECT_EQ(mode_of(kept), 0755);

    // The folder asked for is made private even where it was there; the folder above it is not.
    const QString data = kept + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_EQ(::chmod(QFile::encodeName(data).constData(), 0755), 0);
    {
        const ScopedUmask scoped(0);
        ASSERT_TRUE(atomic_file::make_private_dir(data));
        ASSERT_TRUE(atomic_file::make_private_dir(data + QStringLiteral("/telegram")));
    }
    EXPECT_EQ(mode_of(data), 0700);
    EXPECT_EQ(mode_of(data + QStringLiteral("/telegram")), 0700);
    EXPECT_EQ(mode_of(kept), 0755);

    // A file, or a link to one, where a folder must go.
    atomic_file::write(kept + QStringLiteral("/file"), "x");
    ASSERT_TRUE(QFile::link(kept + QStringLiteral("/file"), kept + QStringLiteral("/link")));
    EXPECT_FALSE(atomic_file::make_dirs(kept + QStringLiteral("/file/sub")));
    EXPECT_FALSE(atomic_file::make_dirs(kept + QStringLiteral("/link")));
    EXPECT_FALSE(atomic_file::make_private_dir(kept + QStringLiteral("/file")));
    // A link to a folder is a folder that is there.
    ASSERT_TRUE(QFile::link(data, kept + QStringLiteral("/linked data")));
    EXPECT_TRUE(atomic_file::make_dirs(kept + QStringLiteral("/linked data/sub")));
    EXPECT_EQ(mode_of(data + QStringLiteral("/sub")), 0700);
}

// Under umask 000 a file made with the system's default rights would be open to every account,
// and under 0222 not even its owner could write it again. Every file made is its owner's alone
// whatever the umask, but one made with rights asked for (the autostart entry, readable by all)
// and a song's copy, which takes the song's own.
TEST(AtomicFile, EveryFileMadeIsTheOwnersAloneWhateverTheUmask) {
    QTemporaryDir dir;
    const QString song = dir.path() + QStringLiteral("/song.mp3");
    atomic_file::write(song, "ID3");
    ASSERT_EQ(::chmod(QFile::encodeName(song).constData(), 0640), 0);
    atomic_file::Options readable;
    readable.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    const struct {
        const char* name;
        std::function<void(const QString&)> make;
        int mode;
    } cases[] = {
        {"atomic write", [](const QString& p) { atomic_file::write(p, "x"); }, 0600},
        {"streamed with its own suffix",
         [](const QString& p) {
             atomic_file::Writer w(p, {}, QStringLiteral(".srvn.tmp"));
             EXPECT_EQ(mode_of(p + QStringLiteral(".srvn.tmp")), 0600) << "the temporary file";
             w.write("x");
             w.commit();
         },
         0600},
        {"fresh file",
         [](const QString& p) {
             QFile f;
             atomic_file::create_fresh(f, p);
         },
         0600},
        {"rights asked for", [&](const QString& p) { atomic_file::write(p, "x", readable); }, 0644},
        {"song's copy",
         [&](const QString& p) {
             ASSERT_TRUE(file_native::copy_synced(file_native::native_path(song), file_native::native_path(p)).ok());
         },
         0640},
    };
    for (const mode_t mask : {mode_t(0), mode_t(0222), mode_t(077)}) {
        for (const auto& c : cases) {
            const QString path = dir.path() + QStringLiteral("/%1 %2").arg(int(mask), 0, 8).arg(QLatin1String(c.name));
            {
                const ScopedUmask scoped(mask);
                c.make(path);
            }
            EXPECT_EQ(mode_of(path), c.mode) << c.name << " under umask " << std::oct << mask << ": " << mode_of(path);
        }
    }
}
