#pragma once
// A search window over a real library, searcher and settings store, with songs written into the
// library's disk index, as the window tests and the screenshot program use it.
#include "core/settings.h"
#include "library/disk_index.h"
#include "library/library.h"
#include "search/history.h"
#include "search/search.h"
#include "support/printers.h"
#include "ui/search_popup.h"

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <ostream>
#include <vector>

namespace quarlo::test {

// A song of the disk index: the fields the index keeps.
struct IndexSong {
    QString path;
    QString title;
    QString artist;
    double bpm = 0;
    QString key;
    std::int64_t bitrate = 320;
    std::int64_t size = 8'000'000;
    double added = 0;  // arrival time; 0: long ago
};

// `count` songs of one artist in one folder, titled "<artist> 0" onwards: a list long enough to
// fill the window's table.
inline std::vector<IndexSong> numbered_songs(const QString& artist, int count) {
    std::vector<IndexSong> songs;
    for (int i = 0; i < count; ++i)
        songs.push_back({QStringLiteral("/home/dj/Music/%1 %2.mp3").arg(artist).arg(i), QStringLiteral("%1 %2").arg(artist).arg(i),
                         artist, 124, QStringLiteral("Am"), 320, 8'000'000});
    return songs;
}

// Notes the moment a widget (the table's viewport) has painted, for the timing tools.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::Paint) painted = true;
        return false;
    }
};

class PopupWorld {
public:
    PopupWorld() {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        library = std::make_unique<Library>();
        QFile::remove(library->db_path);
        searcher = std::make_unique<Searcher>(*library, [this] { return telegram_songs; });
    }

    // Replaces the library's songs by these, as a scan would leave them, and rebuilds.
    void set_songs(const std::vector<IndexSong>& songs) {
        {
            auto db = library::index::open(library->db_path);
            db->exec(QStringLiteral("BEGIN"));
            db->exec(QStringLiteral("DELETE FROM files"));
            auto insert = db->prepare(library::index::INSERT);
            for (const IndexSong& s : songs) {
                library::index::Row row;
                row.path = s.path;
                row.status.size = s.size;
                row.status.mtime = 1.0;
                row.status.birthtime = s.added != 0 ? s.added : 1'000'000.0;
                row.tags.title = s.title;
                row.tags.artist = s.artist;
                row.tags.bpm = s.bpm;
                row.tags.key = s.key;
                row.tags.bitrate = s.bitrate;
                library::index::write_row(insert, row);
            }
            db->exec(QStringLiteral("COMMIT"));
        }
        library->rebuild();
    }

    // The window; `telegram` gives it a Telegram source with this many connected groups.
    SearchPopup& make_popup(std::optional<int> telegram_groups = std::nullopt) {
        std::optional<TelegramPort> port;
        if (telegram_groups) {
            port = TelegramPort{};
            port->configured = [] { return true; };
            port->loading = [] { return false; };
            port->syncing = [] { return false; };
            port->song_count = [this] { return std::int64_t(telegram_songs ? telegram_songs->size() : 0); };
            port->group_count = [n = *telegram_groups] { return n; };
            port->load = [this] { ++telegram_loads; };
        }
        popup = std::make_unique<SearchPopup>(*library, *searcher, *settings, port);
        popup->count = [this](const QString& name) { counted << name; };
        library->on_change = [this] {
            if (popup) popup->on_library_changed();
        };
        return *popup;
    }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Library> library;
    std::shared_ptr<const std::vector<TrackPtr>> telegram_songs;
    std::unique_ptr<Searcher> searcher;
    std::unique_ptr<SearchPopup> popup;
    QStringList counted;
    int telegram_loads = 0;
};

// A playlist source that answers nothing by itself: the caller answers its request numbers.
class StandInSource : public PlaylistSource {
public:
    StandInSource(QString key, bool ready) : PlaylistSource(nullptr), key_(std::move(key)), ready(ready) {}
    ~StandInSource() override { _wait_idle(); }
    QString key() const override { return key_; }
    bool configured() const override { return ready; }
    PlaylistEntries _search_playlists(const QString&, int) override { return {}; }
    PlaylistEntry _playlist_info(const QString& pid) override { return _playlist(pid, QString(), QString(), 0); }
    PlaylistSongs _tracks(const QString&, int) override { return {}; }
    QString key_;
    bool ready;
};

// A finalized Telegram post.
inline TrackPtr telegram_song(const QString& title, const QString& artist, std::int64_t msg,
                              const QString& group = QStringLiteral("DJ Group")) {
    Track t{.path = artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3"), .title = title, .artist = artist,
            .source = QStringLiteral("telegram"), .tg = telegram_post({.msg = msg, .chat = 100, .group = group}),
            .size = 9'000'000};
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

}  // namespace quarlo::test
