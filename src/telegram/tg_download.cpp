// Downloads: a song of the Telegram list fetched on request into the download folder under a
// readable name that no other file or running download has, at most two at a time. The file
// arrives as "<name>.part" and takes its song name only once it is complete and its Hebrew tags
// are settled, so a half file never shows as a song.
#include "telegram/telegram_source.h"

#include "core/settings.h"
#include "library/track.h"
#include "telegram/ports.h"
#include "telegram/tg_download_names.h"
#include "telegram/tg_folder.h"
#include "telegram/tg_log.h"
#include "telegram/tg_media.h"
#include "util/atomic_file.h"
#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace quarlo {

using namespace telegram;

namespace {

// Limits one request and its answer, not the transfer, which has the stall limit below.
constexpr int DOWNLOAD_REQUEST_MS = 60000;
// A transfer that moves no byte for this long has lost its connection.
constexpr double STALL_SECONDS = 60.0;
// One mebibyte per read keeps memory use flat however large the song is.
constexpr qint64 COPY_BLOCK = 1 << 20;

// Copies TDLib's finished file into `tmp` (made afresh, never through a link at its name);
// throws on any failure or on fewer bytes than the message stated.
void copy_into(const QString& from, const QString& tmp, std::int64_t total) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the downloaded file: " + in.errorString().toStdString());
    QFile out;
    atomic_file::create_fresh(out, tmp);
    std::int64_t done = 0;
    QByteArray block;
    for (;;) {
        block = in.read(COPY_BLOCK);
        // An empty block means either the end of the file or a read error. The in.error() test
        // after the loop tells them apart.
        if (block.isEmpty()) break;
        if (out.write(block) != block.size())
            throw std::runtime_error("cannot write " + tmp.toStdString() + ": " + out.errorString().toStdString());
        done += block.size();
    }
    if (in.error() != QFileDevice::NoError) throw std::runtime_error("cannot read the downloaded file: " + in.errorString().toStdString());
    // Flushed explicitly so that a failed write of buffered data, as on a full disk, is thrown
    // here.
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.toStdString() + ": " + out.errorString().toStdString());
    out.close();
    // A total of 0 means the size is unknown, and the check is skipped.
    if (total > 0 && done < total)
        throw std::runtime_error("incomplete download " + std::to_string(done) + "/" + std::to_string(total));
}

}  // namespace

// The key marks a post as in progress from here until the last line of _download, so a second
// request for it is ignored. The returned future is dropped: _download has to report every outcome
// through signals. The track is copied because the job may outlive the caller's reference.
void TelegramSource::download(const Track& track, std::optional<bool> hebrew) {
    const auto key = std::make_pair(track.tg_post().chat, track.tg_post().msg);
    if (downloading.contains(key)) return;
    downloading.insert(key);
    loop_->submit<void>([this, copy = track, hebrew] { return _download(copy, hebrew); });
}

// Finds a free name and reserves it before any file exists: if "Song.mp3" is on disk or reserved,
// "Song (2).mp3" is tried next. There is no co_await between the test and the insert, so no other
// coroutine on the same loop can take the name in between. _download gives the reservation back.
QString TelegramSource::_reserve_name(const QString& dir, const QString& safe) {
    const library::NameParts parts = library::split_name(safe);
    QString dest = QDir(dir).filePath(safe);
    for (int n = 2; QFileInfo::exists(dest) || reserved_names_.count(library::path_key(dest)); ++n)
        dest = QDir(dir).filePath(parts.stem + QStringLiteral(" (") + QString::number(n) + QLatin1Char(')') + parts.ext);
    // The finished path must lie directly in the folder, so a separator or ".." in a name is
    // refused before anything is reserved.
    if (QFileInfo(dest).absolutePath() != QFileInfo(dir).absoluteFilePath())
        throw std::runtime_error("the file name leaves the download folder");
    reserved_names_.insert(library::path_key(dest));
    return dest;
}

Task<void> TelegramSource::_fetch(TdClient* c, std::int64_t file_id, QString tmp, std::int64_t total,
                                  std::function<void(std::int64_t, std::int64_t)> on_progress) {
    // Offset 0 and limit 0 ask for the whole file. As the request is not synchronous, its answer
    // comes before the transfer ends, and the loop below follows the file's updates.
    Json start{{"@type", "downloadFile"}, {"file_id", file_id}, {"priority", 1}, {"offset", 0}, {"limit", 0}, {"synchronous", false}};
    // What TDLib pushed of this file before this request belongs to an earlier attempt.
    const std::uint64_t before = c->file_pushes(file_id);
    Json f = co_await c->request(std::move(start), DOWNLOAD_REQUEST_MS);
    std::int64_t last_bytes = -1;
    double last_move = steady_now();
    for (;;) {
        // Until a newer push arrives, the request's own answer is the current state.
        if (c->file_pushes(file_id) > before) f = *c->file(file_id);
        const Json local = f.value("local", Json::object());
        const std::int64_t bytes = int_at(local, "downloaded_size");
        // The exact size is preferred, then TDLib's estimate, then the size stated by the message.
        std::int64_t size = int_at(f, "size");
        if (size == 0) size = int_at(f, "expected_size");
        if (size == 0) size = total;
        if (bytes != last_bytes) {
            last_bytes = bytes;
            last_move = steady_now();
            on_progress(bytes, size);
        }
        // Completion has to be tested before activity: a finished file is no longer active and
        // would otherwise be reported as stopped.
        if (local.value("is_downloading_completed", false)) break;
        if (!local.value("is_downloading_active", false)) throw std::runtime_error("the transfer stopped");
        // Measured from the last change in the byte count, so a slow transfer may take far longer
        // than a minute as long as it moves.
        if (steady_now() - last_move > STALL_SECONDS) throw TgTimeout("the transfer stalled");
        // The wait is bounded so that the stall test also runs when no update arrives.
        co_await c->files_changed().wait(1000);
    }
    const QString path = text_at(f.value("local", Json::object()), "path");
    auto copy = [path, tmp, total] { copy_into(path, tmp, total); };
    // The copy runs on a worker because long file access here would hold up the other work of the
    // loop.
    co_await loop_->on_worker(copy);
    // TDLib's own copy is not kept: the song lives in the download folder.
    try {
        // By now the song is fully copied, so a failed delete is only logged and does not fail the
        // download.
        Json drop{{"@type", "deleteFile"}, {"file_id", file_id}};
        co_await c->request(std::move(drop), DOWNLOAD_REQUEST_MS);
    } catch (const std::exception& e) {
        qCInfo(lcTelegram, "telegram: the library's copy was not deleted (%s)", e.what());
    }
}

Task<void> TelegramSource::_download(Track track, std::optional<bool> hebrew) {
    const auto key = std::make_pair(track.tg_post().chat, track.tg_post().msg);
    // These live outside the try block so that the cleanup at the end knows what was taken,
    // wherever the failure came from.
    QString reserved;
    bool holding = false;
    std::exception_ptr failure;
    try {
        TdClient* c = co_await _client();
        co_await _entity(c, track.tg_post().chat);
        std::optional<Json> m;
        try {
            Json get{{"@type", "getMessage"},
                     {"chat_id", track.tg_post().chat},
                     {"message_id", td_id(track.tg_post().msg)}};
            m = co_await c->request(std::move(get), DOWNLOAD_REQUEST_MS);
        } catch (const TgError& e) {
            // These two codes are taken to mean that the post is gone, which leaves m empty. Any
            // other error goes to the outer handler.
            if (e.code != 404 && e.code != 400) throw;
        }
        const std::optional<Media> media = m ? media_of(*m) : std::nullopt;
        if (!media || media->file_id == 0) {
            const QString gone = QStringLiteral("ההודעה כבר לא קיימת בקבוצה.");
            Q_EMIT failed(gone);
            Q_EMIT downloadFailed(key, gone);
        } else {
            const QString chosen = settings.text("tg_download_dir");
            // Stays unset when no folder is chosen. A check that is too slow answers "missing", so
            // an unresponsive drive leads folder() to the automatic folder.
            std::optional<QString> problem;
            if (!chosen.isEmpty()) {
                const Check check = folder_problem_check();
                const QVariant late = QStringLiteral("missing");
                const QVariant answer = co_await in_time_async(*loop_, check, chosen, late);
                problem = answer.toString();
            }
            auto choose = [this, problem] { return folder(problem); };
            // folder() may create directories or write a probe file, so it runs on a worker too.
            const QString dir = co_await loop_->on_worker(choose);
            const QString dest =
                _reserve_name(dir, download_names::safe_name(track.path, track.tg_post().msg, media->mime));
            reserved = library::path_key(dest);
            const QString tmp = dest + QStringLiteral(".part");

            // Shared by all copies of the callback, so the retry goes on from the same last
            // percentage. Starting at -1 lets 0 percent be reported.
            auto last = std::make_shared<int>(-1);
            auto on_progress = [this, display = track.display, last](std::int64_t cur, std::int64_t total) {
                // Half of the bytes gives 50; further calls at 50 emit nothing, which limits the
                // signal to changes of a whole percent.
                const int pct = total > 0 ? int(cur * 100 / total) : 0;
                if (pct == *last) return;
                *last = pct;
                Q_EMIT progress(display, pct);
            };
            if (!_dl_sem) _dl_sem = std::make_unique<Slots>(*loop_, MAX_DOWNLOADS);
            // The slot covers the transfer and its retry. Name choice comes before it and the tag
            // work after it.
            co_await _dl_sem->acquire();
            holding = true;
            // C++ forbids co_await inside a catch handler, so errors are stored and handled after
            // it.
            std::exception_ptr first, second;
            try {
                co_await _fetch(c, media->file_id, tmp, media->size, on_progress);
            } catch (...) {
                first = std::current_exception();
            }
            if (first) {
                log::error_with(lcTelegram(), QStringLiteral("parallel download failed, falling back to normal download"), first);
                try {
                    // Dropping TDLib's partial file makes the retry start from nothing. If this
                    // request fails, the retry is skipped and its error is the one reported.
                    Json drop{{"@type", "deleteFile"}, {"file_id", media->file_id}};
                    co_await c->request(std::move(drop), DOWNLOAD_REQUEST_MS);
                    co_await _fetch(c, media->file_id, tmp, media->size, on_progress);
                } catch (...) {
                    second = std::current_exception();
                }
            }
            // Cleared before the release so that the cleanup at the end cannot release the slot a
            // second time.
            holding = false;
            _dl_sem->release();
            if (second) std::rethrow_exception(second);

            // An unset value means undecided, false means decided against, and true reverses the
            // tags. Both set values are recorded in heb_decided below. The tags are changed while
            // the file is still ".part", so the final name never shows the old ones.
            if (hebrew && *hebrew) {
                const HebrewPort port = telegram::hebrew();
                if (port.invert_file) {
                    std::exception_ptr heb_error;
                    try {
                        auto reverse = [port, tmp, dest] { port.invert_file(tmp, true, dest); };
                        co_await loop_->on_worker(reverse);
                    } catch (...) {
                        heb_error = std::current_exception();
                    }
                    // A failure here is only logged, and the song still moves into place.
                    if (heb_error) log::error_with(lcTelegram(), QStringLiteral("hebrew tags before move"), heb_error);
                }
            }
            const QString final_path = download_names::move_into_place(tmp, dest, [this](const QString& candidate) {
                return reserved_names_.count(library::path_key(candidate)) > 0;
            });
            if (hebrew) heb_decided.insert(final_path);
            qCInfo(lcTelegram, "downloaded %s", qUtf8Printable(QDir::toNativeSeparators(final_path)));
            Q_EMIT downloaded(final_path);
            Q_EMIT downloadDone(key, final_path);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (holding) _dl_sem->release();
    if (failure) {
        log::error_with(lcTelegram(), QStringLiteral("telegram download"), failure);
        const QString text = QStringLiteral("ההורדה נכשלה: ") + why(failure);
        Q_EMIT failed(text);
        Q_EMIT downloadFailed(key, text);
    }
    // Given back on success and failure alike, and only after the move, so no other download could
    // pick the name before the file had it.
    if (!reserved.isEmpty()) reserved_names_.erase(reserved);
    downloading.erase(key);
}

}  // namespace quarlo
