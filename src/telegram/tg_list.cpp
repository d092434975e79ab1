// The search list: the Telegram half of the music library, newest post first, held in memory
// while a DJ program runs, built whole from the index and the prepared names, grown by the rows a
// sync has just indexed, and read without a lock.
#include "telegram/telegram_source.h"

#include "telegram/tg_log.h"
#include "telegram/tg_ready.h"
#include "util/log.h"
#include "util/memory.h"

#include <QDir>
#include <algorithm>
#include <chrono>
#include <set>

namespace quarlo {

using namespace telegram;

namespace {

double date_of(const TrackPtr& t) { return t->tg_post().date.value_or(0.0); }

}  // namespace

std::shared_ptr<const TelegramSource::TrackList> TelegramSource::tracks() const {
    const std::shared_ptr<const List> s = snapshot();
    return std::shared_ptr<const TrackList>(s, &s->tracks);
}

void TelegramSource::_publish(List list) {
    snapshot_.store(std::make_shared<const List>(std::move(list)), std::memory_order_release);
}

void TelegramSource::load() {
    // The search window calls this as it opens; a build under way holds the index lock for
    // seconds, so the decision is taken on the flags alone and the caller never waits for it.
    if (loaded_ && !build_failed_) return;
    bool idle = false;
    if (!loading.compare_exchange_strong(idle, true)) return;
    if (loaded_ && !build_failed_) {  // a build ended between the two tests
        loading = false;
        return;
    }
    // A build that failed is not a list: the next load builds again.
    loaded_ = false;
    _start_job([this] { _first_load(); });
}

void TelegramSource::_first_load() {
    const auto start = std::chrono::steady_clock::now();
    try {
        _load_index();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        qCInfo(lcTelegram, "telegram list ready: %d files in %.1f s", int(snapshot()->tracks.size()), secs);
    } catch (...) {
        build_failed_ = true;
        log::error_current(lcTelegram(), QStringLiteral("telegram list"));
    }
    // In this order, so that a load seeing the build over also sees its list.
    loaded_ = true;
    loading = false;
    Q_EMIT changed();
}

bool TelegramSource::unload() {
    if (loading || syncing || !downloading.empty() || !loaded_) return !loading && !loaded_;
    std::unique_lock hold(_index_lock, std::try_to_lock);
    if (!hold.owns_lock()) return false;
    std::size_t count = 0;
    {
        const auto old = snapshot();
        count = old->tracks.size();
        loaded_ = false;
        build_failed_ = false;
        _publish(List{old->generation + 1, {}});
        decltype(list_keys_)().swap(list_keys_);
    }
    hold.unlock();
    memory::give_back();
    qCInfo(lcTelegram, "telegram list out of memory (%d files), DJ software closed", int(count));
    Q_EMIT changed();
    return true;
}

TrackPtr TelegramSource::_make_track(std::int64_t chat_id, std::int64_t msg_id, const QString& name, const QString& title,
                                     const QString& performer, std::int64_t size, double date, const QString& group) {
    Track t{.path = name,
            .title = title,
            .artist = performer,
            .source = QStringLiteral("telegram"),
            .tg = telegram_post({.msg = msg_id, .chat = chat_id, .group = group, .date = date}),
            .size = size};
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

void TelegramSource::_load_index() {
    std::lock_guard hold(_index_lock);
    const Groups groups = chats();
    std::vector<TrackPtr> list = tg_ready::load(db_path, QDir(data_dir).filePath(QStringLiteral("telegram_ready.db")), groups);
    decltype(list_keys_) keys;
    keys.reserve(list.size());
    for (const TrackPtr& t : list) keys.emplace(t->tg_post().chat, t->tg_post().msg);
    _publish(List{snapshot()->generation + 1, std::move(list)});
    list_keys_.swap(keys);
    build_failed_ = false;
}

int TelegramSource::_add_rows(const std::vector<TgRow>& rows) {
    std::lock_guard hold(_index_lock);
    const std::shared_ptr<const List> old = snapshot();
    const Groups groups = chats();
    std::vector<TrackPtr> fresh;
    std::vector<std::pair<std::int64_t, std::int64_t>> taken;
    for (const TgRow& r : rows) {
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == r.chat; });
        const std::pair<std::int64_t, std::int64_t> key{r.chat, r.msg};
        if (group == groups.end() || list_keys_.count(key) ||
            std::find(taken.begin(), taken.end(), key) != taken.end())
            continue;
        fresh.push_back(_make_track(r.chat, r.msg, r.name, r.title, r.performer, r.size, r.date, group->second));
        taken.push_back(key);
    }
    if (fresh.empty()) return 0;
    // The old list is in order already: sort the new tracks alone and merge, old ones first among
    // equal dates.
    std::stable_sort(fresh.begin(), fresh.end(), [](const TrackPtr& a, const TrackPtr& b) { return date_of(a) > date_of(b); });
    List merged{old->generation + 1, {}};
    merged.tracks.reserve(old->tracks.size() + fresh.size());
    std::merge(old->tracks.begin(), old->tracks.end(), fresh.begin(), fresh.end(), std::back_inserter(merged.tracks),
               [](const TrackPtr& a, const TrackPtr& b) { return date_of(a) > date_of(b); });
    const int added = int(fresh.size());
    _publish(std::move(merged));
    list_keys_.insert(taken.begin(), taken.end());
    return added;
}

}  // namespace quarlo
