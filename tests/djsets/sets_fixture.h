/*
 * Gives a test a temporary folder with the paths, settings and clock a set store needs, and writes
 * rows and pair files into it without going through the store. The store has to be made before
 * rows are added, because its constructor creates the table they go into.
 */
#pragma once
// A data folder with a set store in it: stored sets written straight into djsets.db, a shipped
// pair file written from code, and a clock the test moves.
#include "core/settings.h"
#include "djsets/djsets.h"
#include "util/sqlite.h"

#include "support/printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace quarlo::test {

inline QString u8(const char* s) { return QString::fromUtf8(s); }

class SetsFixture : public ::testing::Test {
protected:
    // Declared first because the paths and settings below are built from it, and members are
    // initialised in order of declaration.
    QTemporaryDir dir;
    QString data = dir.path();
    QString db_path = dir.path() + QStringLiteral("/djsets.db");
    QString bundle = dir.path() + QStringLiteral("/world_sets.json");
    // Atomic, so a store may read the time on another thread while the test moves it.
    std::atomic<double> clock{1'700'000'000.0};
    Settings settings{dir.path() + QStringLiteral("/settings.json")};

    djsets::IsraeliSets::Options options(std::vector<djsets::Channel> channels = {}) {
        djsets::IsraeliSets::Options o;
        o.channels = std::move(channels);
        o.bundle = bundle;
        // Captures the fixture, so a store must not outlive it.
        o.clock = [this] { return clock.load(); };
        return o;
    }
    // Every call opens a new store on the same files, which lets a test close and reopen one.
    std::unique_ptr<djsets::IsraeliSets> store(std::vector<djsets::Channel> channels = {}) {
        return std::make_unique<djsets::IsraeliSets>(data, &settings, options(std::move(channels)));
    }

    // Replaces existing content. A failed ASSERT leaves only this function, not the calling test.
    void write_file(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void write_bundle(const QByteArray& json) { write_file(bundle, json); }

    // One stored video row, as the synchronisation writes it.
    void add_video(const QString& vid, const QString& title, const QString& dj, const QString& published,
                   const QStringList& tracks, std::int64_t seconds = 3600, const QString& channel = QStringLiteral("UC1"),
                   double fetched = 1'700'000'000.0) {
        sqlite::Db db(db_path);
        // A second row with the same vid replaces the first.
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO videos (vid, channel, dj, title, published, seconds, tracks, src, "
                                  "fetched) VALUES (?,?,?,?,?,?,?,?,?)"))
            .bind_all(vid, channel, dj, title, published, seconds, djsets::tracks_json(tracks),
                      tracks.isEmpty() ? QString() : QStringLiteral("description"), fetched)
            .run();
    }
    void add_set(const QString& title, const QString& dj, const QString& published, const QStringList& tracks) {
        // The title doubles as the vid, so two sets in one test need different titles.
        add_video(title, title, dj, published, tracks);
    }
};

}  // namespace quarlo::test
