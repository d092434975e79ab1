#pragma once
// Two drives for the duplicate tests: "C:" holding the home folder and "D:" beside it, a Desktop
// in the fake home, and the environment pointed there so no test touches the real Desktop.
#include "duplicates/duplicates.h"
#include "library/library_fixture.h"
#include "library/track.h"
#include "support/temp_env.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>

namespace quarlo::test {

class DupTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        home = library::home();
        QDir().mkpath(home);
        c = QFileInfo(fake_os().root.path()).absoluteFilePath() + QLatin1Char('/');
        fake_drives().add_drive_at(QStringLiteral("C:"), c);
        d = fake_drives().add_drive(QStringLiteral("D:"), DriveKind::Removable);
        desktop = home + QStringLiteral("/Desktop");
        QDir().mkpath(desktop);
        env_home = std::make_unique<ScopedEnv>("HOME", home);
        env_xdg = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", in_tmp(QStringLiteral("xdg")));
        fake_os().shortcuts.clear();
        fake_os().shortcuts_fail = false;
        fake_os().recycle_bin = in_tmp(QStringLiteral("bin"));
        QDir().mkpath(fake_os().recycle_bin);
        lib = std::make_unique<Library>([this] { ++changes; });
        lib->db_path = in_tmp(QStringLiteral("index.db"));
    }
    void TearDown() override {
        // The fake home outlives the test: leave no review folder or shortcut for the next one.
        QDir(home + QLatin1Char('/') + duplicates::REVIEW_DIR_NAME).removeRecursively();
        QDir(desktop).removeRecursively();
        QDir(c + QStringLiteral("Music")).removeRecursively();
        QDir(home + QStringLiteral("/Music")).removeRecursively();
        LibraryTest::TearDown();
    }

    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QString sha1(const QByteArray& b) {
        return QString::fromLatin1(QCryptographicHash::hash(b, QCryptographicHash::Sha1).toHex());
    }
    // A song file of `size` bytes whose content is told by `seed`.
    static QByteArray song_bytes(int seed, qsizetype size = 2048) {
        QByteArray b(size, char('a' + seed % 26));
        const QByteArray tag = QByteArray::number(seed);
        b.replace(0, tag.size(), tag);
        return b;
    }

    QString home, d, desktop;
    std::unique_ptr<ScopedEnv> env_home, env_xdg;
};

}  // namespace quarlo::test
