// Temporary files a kill left: the program's own go at start, by exact name in its own folders;
// anything else, however alike, stays.
#include "core/folders.h"
#include "core/leftovers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

void put(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("half");
}

TEST(Leftovers, OnlyTheProgramsOwnTemporaryFilesGo) {
    QTemporaryDir dir;
    const QString home = dir.path();
    folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                      [home] { return home + QStringLiteral("/roaming"); }});
    const QString data = folders::data_dir(), settings = folders::settings_dir();
    const QStringList gone{
        settings + QStringLiteral("/settings.json.tmp"),
        settings + QStringLiteral("/settings.json.bak.tmp"),
        data + QStringLiteral("/hebrew_reversed.json.tmp"),
        data + QStringLiteral("/collection backups/collection 2026-03-07 21-05-09.nml.tmp"),
        data + QStringLiteral("/collection backups/collection 2026-03-07 21-05-09 (2).nml.tmp"),
        data + QStringLiteral("/hebrew library backups/traktor 2026-03-07 21-05-09.json.tmp"),
        data + QStringLiteral("/reports_outbox/20260307-210509_2.json.tmp"),
        data + QStringLiteral("/updates/just_updated.json.tmp"),
    };
    const QStringList kept{
        settings + QStringLiteral("/settings.json"),
        settings + QStringLiteral("/notes.tmp"),
        settings + QStringLiteral("/old/settings.json.tmp"),  // not the program's own folder
        data + QStringLiteral("/collection backups/collection 2026-03-07 21-05-09.nml"),
        data + QStringLiteral("/collection backups/my collection.nml.tmp"),
        data + QStringLiteral("/collection backups/collection 2026-03-07.nml.tmp"),
        data + QStringLiteral("/hebrew_reversed.json"),
        data + QStringLiteral("/something.json.tmp"),
        home + QStringLiteral("/hebrew_reversed.json.tmp"),
    };
    for (const QString& p : gone + kept) put(p);
    // A folder and a link that carry an own name are not files of ours.
    QDir().mkpath(data + QStringLiteral("/traktor_collection.txt.tmp"));
    const QString link = data + QStringLiteral("/hebrew_traktor_pending.json.tmp");
    ASSERT_TRUE(QFile::link(home + QStringLiteral("/hebrew_reversed.json.tmp"), link));

    EXPECT_EQ(leftovers::clean(leftovers::own()), int(gone.size()));
    for (const QString& p : gone) EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
    for (const QString& p : kept) EXPECT_TRUE(QFile::exists(p)) << p.toStdString();
    EXPECT_TRUE(QFileInfo(data + QStringLiteral("/traktor_collection.txt.tmp")).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    // Nothing there at all is no error.
    QDir(data).removeRecursively();
    QDir(settings).removeRecursively();
    EXPECT_EQ(leftovers::clean(leftovers::own()), 0);
}

}  // namespace
