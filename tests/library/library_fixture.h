#pragma once
// A Library on fake drives with its index in a temp folder, and helpers to fill its sources.
#include "library/disk_index.h"
#include "library/library.h"
#include "library/library_test_util.h"
#include "support/song_library.h"

#include <atomic>
#include <memory>

namespace quarlo::test {

class LibraryFixture : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        c = fake_drives().add_drive("C:", DriveKind::Fixed, "System");
        lib = std::make_unique<Library>([this] { ++changes; });
        lib->db_path = in_tmp("index.db");
    }
    // A reload job still running would read the test's settings and readers after they went.
    void TearDown() override {
        if (lib) lib->wait_reloads();
        LibraryTest::TearDown();
    }

    // An index row as the scan writes it.
    void index_row(const QString& path, const QString& title = {}, std::int64_t bitrate = 0, double added = 1.0,
                   double bpm = 0.0, const QString& key = {}, const QString& artist = {}, const QString& album = {}) {
        auto db = lib->_db();
        db->prepare(library::index::INSERT)
            .bind_all(path, 100.0, std::int64_t(10), title, artist, album, bpm, key, bitrate, added, std::int64_t(0))
            .run();
    }

    // One row of the index as stored.
    struct Stored {
        QString title;
        double mtime = 0;
        std::int64_t size = 0;
        std::int64_t bitrate = 0;
        bool has_added = false;
        std::int64_t unread = 0;
    };
    std::optional<Stored> row(const QString& path) {
        auto db = lib->_db();
        auto q = db->prepare("SELECT title, mtime, size, bitrate, added, tags_unread FROM files WHERE path = ?");
        q.bind_all(path);
        if (!q.step()) return std::nullopt;
        return Stored{q.text(0), q.real(1), q.integer(2), q.integer(3), !q.is_null(4), q.integer(5)};
    }
    int rows() {
        auto db = lib->_db();
        auto q = db->prepare("SELECT COUNT(*) FROM files");
        q.step();
        return int(q.integer(0));
    }
    // Runs a statement with one bound path.
    void sql(const QString& statement, const QString& path) { lib->_db()->prepare(statement).bind_all(path).run(); }

    static library::TrackMap collection(std::initializer_list<Track> songs) {
        library::TrackMap m;
        for (const Track& t : songs) m.insert_or_assign(library::path_key(t.path), test::record_of(t));
        return m;
    }

    TrackPtr track(const QString& path) const {
        for (const TrackPtr& t : *lib->tracks())
            if (library::path_key(t->path) == library::path_key(path)) return t;
        return nullptr;
    }

    QString c;
    std::atomic<int> changes{0};
    std::unique_ptr<Library> lib;
};

}  // namespace quarlo::test
