// The index and its synchronisation: for every chosen group, the audio posted since the last run
// and, after a deeper depth, the older audio back to the new cutoff; each batch joins the search
// list at once. The loop itself never waits on the index file or the list's lock: those steps run
// on worker threads while downloads go on.
#include "telegram/telegram_source.h"

#include "core/settings.h"
#include "library/track.h"
#include "telegram/consent.h"
#include "telegram/tg_log.h"
#include "telegram/tg_media.h"
#include "util/log.h"
#include "util/sqlite.h"

#include <QDateTime>
#include <limits>

namespace quarlo {

using namespace telegram;

namespace {

constexpr int SYNC_REQUEST_MS = 60000;
constexpr int BATCH = 500;
constexpr int PAGE = 100;

const char* const FILTERS[] = {"searchMessagesFilterAudio", "searchMessagesFilterDocument"};

// One pass over a group's messages, newest first: the new-message pass stops at `bound` (the
// last position), the backfill pass starts below it (the oldest indexed message).
struct Pass {
    bool backfill = false;
    std::int64_t bound = 0;
};

// One group's sync: its connection to the index, what it knew before, and the rows not yet
// written. Shared by the loop and the worker jobs of the sync, one at a time.
struct GroupRun {
    std::unique_ptr<sqlite::Db> con;
    std::int64_t chat = 0;
    double cutoff = 0.0;
    std::int64_t last = 0;
    std::optional<double> covered_ts;
    std::optional<std::int64_t> oldest_msg;
    std::int64_t new_max = 0;
    std::vector<Pass> passes;
    std::vector<TgRow> rows;
    int added = 0;
    double last_reload = 0.0;
    // One batch may be written while the next pages come; its end or its error is told here.
    bool writing = false;
    std::exception_ptr write_error;
    std::unique_ptr<Notifier> written;
};

double cutoff_for(const TelegramSource& src, std::int64_t chat) {
    int days = src.depth(chat);
    if (days == 0) days = 36500;
    return src.wall_clock() - double(days) * 86400.0;
}

// Writes the pending rows (also none) and adds them to the search list. Rows older than the
// group's cutoff as it stands now are not written back: the depth may have become shallower
// while the sync ran.
Task<void> flush(TelegramSource& src, std::shared_ptr<GroupRun> run, bool final) {
    std::vector<TgRow> rows;
    rows.swap(run->rows);
    auto write = [&src, run, rows = std::move(rows)]() mutable {
        // The write lock first: a trim of the group either came before (and its cutoff is read
        // below) or waits for this batch and deletes what is too old in it.
        sqlite::Transaction tx(*run->con);
        const double now_cutoff = cutoff_for(src, run->chat);
        if (now_cutoff > run->cutoff) std::erase_if(rows, [&](const TgRow& r) { return r.date < now_cutoff; });
        sqlite::Statement ins(*run->con, QStringLiteral("INSERT OR REPLACE INTO tg_files VALUES (?,?,?,?,?,?,?,?)"));
        for (const TgRow& r : rows) {
            ins.bind_all(r.chat, r.msg, r.name, r.title, r.performer, r.duration, r.size, r.date);
            ins.run();
        }
        tx.commit();
        return src._add_rows(rows);
    };
    const int added = co_await src.loop().on_worker(std::move(write));
    run->added += added;
    if (run->added > 0 && (final || steady_now() - run->last_reload > TelegramSource::RELOAD_EVERY)) {
        run->last_reload = steady_now();
        run->added = 0;
        Q_EMIT src.changed();
    }
}

// A batch written in the background while the sync reads on.
Task<void> flush_behind(TelegramSource& src, std::shared_ptr<GroupRun> run) {
    try {
        co_await flush(src, run, false);
    } catch (...) {
        run->write_error = std::current_exception();
    }
    run->writing = false;
    run->written->notify();
}

// Waits for the batch being written; its failure is the sync's.
Task<void> written(std::shared_ptr<GroupRun> run) {
    while (run->writing) co_await run->written->wait();
    if (run->write_error) std::rethrow_exception(std::exchange(run->write_error, nullptr));
}

}  // namespace

std::optional<TgRow> TelegramSource::_row_of(std::int64_t chat, const Json& m) {
    const std::optional<Media> media = media_of(m);
    if (!media) return std::nullopt;
    const std::int64_t msg = server_id(int_at(m, "id"));
    QString name = media->file_name;
    QString ext = !name.isEmpty() ? library::split_name(name).ext.toLower() : ext_of_mime(media->mime);
    if (!media->mime.startsWith(QLatin1String("audio/")) && !library::AUDIO_EXT().contains(ext)) return std::nullopt;
    if (!library::AUDIO_EXT().contains(ext)) {
        if (media->mime.contains(QLatin1String("mpeg")) || ext.isEmpty()) ext = QStringLiteral(".mp3");
    }
    if (name.isEmpty()) {
        QString base;
        if (!media->performer.isEmpty() && !media->title.isEmpty())
            base = media->performer + QStringLiteral(" - ") + media->title;
        else if (!media->title.isEmpty())
            base = media->title;
        else
            base = QStringLiteral("telegram_") + QString::number(msg);
        name = base + ext;
    }
    return TgRow{chat, msg, name, media->title, media->performer, media->duration, media->size, double(int_at(m, "date"))};
}

void TelegramSource::sync(bool quiet) {
    if (tester && !consent::accepted(settings)) return;
    if (!configured() || syncing) return;
    syncing = true;
    Q_EMIT changed();
    loop_->submit<void>([this, quiet] { return _sync(quiet); });
}

void TelegramSource::_sync_failed(const QString& text, bool quiet) {
    if (quiet && sync_failed_shown) {
        qCInfo(lcTelegram, "telegram sync failed again (not shown): %s", qUtf8Printable(text));
        return;
    }
    sync_failed_shown = true;
    Q_EMIT failed(text);
}

Task<void> TelegramSource::_sync(bool quiet) {
    std::exception_ptr whole;
    try {
        // The list's lock may be held by a build: the loop does not wait on it itself.
        auto start_load = [this] { load(); };
        co_await loop_->on_worker(start_load);
        while (!loaded_) co_await loop_->sleep(50);
        TdClient* c = co_await _client();
        const bool ok = c->auth_state() == QLatin1String("authorizationStateReady");
        note_login(ok);
        if (!ok) {
            qCWarning(lcTelegram, "telegram: not logged in");
        } else {
            QStringList failed_titles;
            const Groups groups = chats();
            for (const auto& [chat, title] : groups) {
                bool failed_here = false;
                try {
                    co_await _sync_chat(c, chat);
                } catch (...) {
                    log::error_current(lcTelegram(), QStringLiteral("telegram sync of %1").arg(title));
                    failed_here = true;
                }
                if (failed_here) failed_titles << title;
            }
            if (!failed_titles.isEmpty()) {
                auto rebuild = [this] { _load_index(); };
                co_await loop_->on_worker(rebuild);
            }
            qCInfo(lcTelegram, "telegram sync done, %d files indexed", int(snapshot()->tracks.size()));
            if (!failed_titles.isEmpty())
                _sync_failed(QStringLiteral("סנכרון טלגרם נכשל בקבוצה: ") + failed_titles.join(QStringLiteral(", ")), quiet);
        }
    } catch (...) {
        log::error_current(lcTelegram(), QStringLiteral("telegram sync"));
        whole = std::current_exception();
    }
    if (whole) _sync_failed(QStringLiteral("סנכרון טלגרם נכשל: ") + why(whole), quiet);
    syncing = false;
    Q_EMIT changed();
}

namespace {

// What the index knows of a group: its position, its reach and its oldest message.
void read_group(GroupRun& run) {
    sqlite::Statement st(*run.con, QStringLiteral("SELECT max_id FROM tg_state WHERE chat_id = ?"));
    st.bind(1, run.chat);
    if (st.step() && !st.is_null(0)) run.last = st.integer(0);
    std::optional<double> covered;
    sqlite::Statement cov(*run.con, QStringLiteral("SELECT backfilled_to FROM tg_backfill WHERE chat_id = ?"));
    cov.bind(1, run.chat);
    if (cov.step() && !cov.is_null(0)) covered = cov.real(0);
    std::optional<double> oldest_date;
    sqlite::Statement old(*run.con, QStringLiteral("SELECT min(msg_id), min(date) FROM tg_files WHERE chat_id = ?"));
    old.bind(1, run.chat);
    if (old.step()) {
        if (!old.is_null(0)) run.oldest_msg = old.integer(0);
        if (!old.is_null(1)) oldest_date = old.real(1);
    }
    run.covered_ts = covered ? covered : oldest_date;
}

// One filter of one pass: pages of messages until the pass's bound or the cutoff.
Task<void> index_pass(TelegramSource& src, TdClient* c, std::shared_ptr<GroupRun> run, Pass pass, const char* filter) {
    std::int64_t from = pass.backfill ? td_id(pass.bound) : 0;
    for (;;) {
        Json search{{"@type", "searchChatMessages"},
                    {"chat_id", run->chat},
                    {"query", ""},
                    {"from_message_id", from},
                    {"offset", 0},
                    {"limit", PAGE},
                    {"filter", Json{{"@type", filter}}}};
        const Json page = co_await c->request(std::move(search), SYNC_REQUEST_MS);
        const auto found = page.find("messages");
        if (found == page.end() || !found->is_array() || found->empty()) co_return;
        const Json& messages = *found;
        bool end = false;
        for (std::size_t i = 0; i < messages.size() && !end; ++i) {
            // Downloads go first: the index waits while one is queued or running.
            while (!src.downloading.empty()) co_await src.loop().sleep(500);
            const Json& m = messages[i];
            if (!m.is_object()) continue;
            const std::int64_t id = server_id(int_at(m, "id"));
            if (!pass.backfill && id <= pass.bound) {
                end = true;
                continue;
            }
            if (pass.backfill && id >= pass.bound) continue;
            if (double(int_at(m, "date")) < run->cutoff) {
                end = true;
                continue;
            }
            run->new_max = std::max(run->new_max, id);
            std::optional<TgRow> row = TelegramSource::_row_of(run->chat, m);
            if (!row) continue;
            run->rows.push_back(std::move(*row));
            if (int(run->rows.size()) >= BATCH) {
                co_await written(run);
                run->writing = true;
                start(src.loop(), flush_behind(src, run));
                if (pass.backfill) co_await src.loop().sleep(2000);
            }
        }
        if (end) co_return;
        const std::int64_t next = int_at(page, "next_from_message_id");
        if (next == 0 || next == from) co_return;
        from = next;
    }
}

}  // namespace

Task<void> TelegramSource::_sync_chat(TdClient* c, std::int64_t chat) {
    co_await _entity(c, chat);
    auto run = std::make_shared<GroupRun>();
    run->chat = chat;
    run->written = std::make_unique<Notifier>(*loop_);
    auto open = [this, run] {
        run->con = _db();
        read_group(*run);
    };
    co_await loop_->on_worker(open);
    run->cutoff = cutoff_for(*this, chat);
    run->last_reload = steady_now();
    run->new_max = run->last;
    run->passes.push_back(Pass{false, run->last});
    if (run->last != 0 && run->oldest_msg && run->covered_ts && *run->covered_ts > run->cutoff + 86400.0) {
        run->passes.push_back(Pass{true, *run->oldest_msg});
        qCInfo(lcTelegram, "telegram backfill to %s",
               qUtf8Printable(QDateTime::fromSecsSinceEpoch(qint64(run->cutoff), Qt::UTC).date().toString(Qt::ISODate)));
    }
    for (std::size_t p = 0; p < run->passes.size(); ++p)
        for (std::size_t f = 0; f < 2; ++f) co_await index_pass(*this, c, run, run->passes[p], FILTERS[f]);
    co_await written(run);
    co_await flush(*this, run, true);
    auto store = [this, run] {
        sqlite::Transaction tx(*run->con);
        const std::optional<double>& covered = run->covered_ts;
        double coverage = (!covered || *covered == 0) ? run->cutoff : std::min(run->cutoff, *covered);
        // A shallower depth set meanwhile trimmed the group to its new cutoff: that is its reach now.
        const double now_cutoff = cutoff_for(*this, run->chat);
        if (now_cutoff > run->cutoff) coverage = std::max(coverage, now_cutoff);
        sqlite::Statement state(*run->con, QStringLiteral("INSERT OR REPLACE INTO tg_state VALUES (?, ?)"));
        state.bind_all(run->chat, run->new_max);
        state.run();
        sqlite::Statement back(*run->con, QStringLiteral("INSERT OR REPLACE INTO tg_backfill VALUES (?, ?)"));
        back.bind_all(run->chat, coverage);
        back.run();
        tx.commit();
        run->con.reset();
    };
    co_await loop_->on_worker(store);
}

}  // namespace quarlo
