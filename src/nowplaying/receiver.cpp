// The listening side of NowPlaying: the smallest Icecast-style server a broadcasting DJ program
// needs, reachable only from this computer.
#include <QStringList>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "nowplaying/nowplaying.h"
#include "util/log.h"
#include "util/memory.h"
#include "util/worker.h"

namespace quarlo {

namespace {
QUARLO_LOGGER(lcReceiver, "quarlo.nowplaying")

constexpr int HEAD_MAX = 65536;
constexpr int HEAD_CHUNK = 4096;
constexpr int STREAM_KEEP = 65536;
constexpr int STREAM_CHUNK = 65536;
constexpr int RETRY_SECONDS = 3;

const QByteArray END_OF_HEAD("\r\n\r\n");

// A web page can reach a loopback port too; browsers mark their requests with these headers,
// and no streaming source sends them.
bool from_browser(const QByteArray& head) {
    for (const QByteArray& line : head.split('\n')) {
        const QByteArray l = line.trimmed().toLower();
        if (l.startsWith("origin:") || l.startsWith("sec-fetch-")) return true;
    }
    return false;
}

// Received names are shown to the DJ; a control character has no business there.
QString clean(const QString& s) {
    QString out;
    out.reserve(s.size());
    for (const QChar c : s)
        if (c.category() != QChar::Other_Control) out.append(c);
    return out;
}

QString stream_info(const QMap<QString, QString>& comments) {
    QStringList parts;
    for (auto it = comments.constBegin(); it != comments.constEnd(); ++it)
        parts << it.key() + QLatin1Char('=') + it.value().left(60);
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

}  // namespace

void NowPlaying::start() {
    if (_running.exchange(true)) return;
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}) {
        ++_threads;
        worker::start_worker(QStringLiteral("nowplaying listen ") + host, [this, host] {
            // Listeners and connections allocate little; kept off arenas of their own, each
            // connection costs its receive block and its stack (see the benchmark).
            memory::lean_thread();
            _listen(host);
            --_threads;
        });
    }
}

NowPlaying::~NowPlaying() {
    stop();
    while (_threads.load() > 0) {
        {
            std::lock_guard lock(_mutex);
            for (const netsock::Handle c : _conns) netsock::interrupt(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void NowPlaying::stop() {
    _running = false;
    std::vector<netsock::Handle> socks;
    {
        std::lock_guard lock(_mutex);
        socks.swap(_socks);
        _sources = 0;
        ++_epoch;
    }
    // Each listener closes its own socket once its wait ends, so no handle is closed under it.
    for (const netsock::Handle s : socks) netsock::interrupt(s);
}

void NowPlaying::_listen(const QString& host) {
    bool warned = false;
    while (_running) {
        netsock::Handle s = netsock::INVALID;
        try {
            s = netsock::listen_on(host, _port, 2);
        } catch (const netsock::SocketError& e) {
            if (!warned) {
                qCWarning(lcReceiver).noquote() << QStringLiteral("now playing: cannot listen on %1:%2 yet (%3), retrying")
                                               .arg(host).arg(_port).arg(QString::fromUtf8(e.what()));
                warned = true;
            }
            for (int k = 0; k < RETRY_SECONDS * 10 && _running; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        {
            std::lock_guard lock(_mutex);
            // stop() may have run while this socket was being bound.
            if (!_running) {
                netsock::close(s);
                return;
            }
            _socks.push_back(s);
        }
        qCInfo(lcReceiver).noquote() << QStringLiteral("now playing: listening on %1:%2").arg(host).arg(_port);
        _accept(s);
        netsock::close(s);
        return;
    }
}

void NowPlaying::_accept(netsock::Handle listener) {
    while (_running) {
        netsock::Handle conn = netsock::INVALID;
        try {
            conn = netsock::accept_on(listener);
        } catch (const netsock::SocketError&) {
            return;
        }
        if (!_running || _connections.fetch_add(1) >= MAX_CONNECTIONS) {
            _connections.fetch_sub(1);
            netsock::close(conn);
            continue;
        }
        {
            std::lock_guard lock(_mutex);
            _conns.push_back(conn);
        }
        ++_threads;
        worker::start_worker(QStringLiteral("nowplaying connection"), [this, conn] {
            memory::lean_thread();
            _handle(conn);
            _connections.fetch_sub(1);
            --_threads;
        });
    }
}

void NowPlaying::_handle(netsock::Handle conn) {
    bool source = false;
    int epoch = 0;
    try {
        _serve(conn, source, epoch);
    } catch (const netsock::SocketError& e) {
        qCInfo(lcReceiver).noquote() << QStringLiteral("now playing: connection closed (%1)").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        log::error_current(lcReceiver(), QStringLiteral("now playing"));
    }
    {
        std::lock_guard lock(_mutex);
        if (source && epoch == _epoch && _sources > 0) --_sources;
        std::erase(_conns, conn);
        netsock::close(conn);  // under the lock, so the destructor never wakes a reused handle
    }
    qCInfo(lcReceiver).noquote() << QStringLiteral("now playing: Traktor disconnected");
}

void NowPlaying::_serve(netsock::Handle conn, bool& source, int& epoch) {
    netsock::set_timeouts(conn, io_timeout);
    QByteArray head;
    while (!head.contains(END_OF_HEAD) && head.size() < HEAD_MAX) {
        const QByteArray got = netsock::receive(conn, HEAD_CHUNK);
        if (got.isEmpty()) return;
        head += got;
    }
    QByteArray rest;
    const qsizetype end = head.indexOf(END_OF_HEAD);
    if (end >= 0) {
        rest = head.mid(end + END_OF_HEAD.size());
        head.truncate(end);
    }
    const qsizetype line_end = head.indexOf("\r\n");
    const QString request = QString::fromLatin1(line_end >= 0 ? head.left(line_end) : head);
    if (from_browser(head)) return;
    if (request.contains(QLatin1String("/admin/"))) {
        netsock::send_all(conn, QByteArray("HTTP/1.0 200 OK\r\n\r\n<iceresponse><return>1</return></iceresponse>"));
        return;
    }
    const QString method = request.section(QLatin1Char(' '), 0, 0);
    if (method != QLatin1String("SOURCE") && method != QLatin1String("PUT")) return;
    head = QByteArray();  // a stream lasts the night; its head is not kept that long
    netsock::send_all(conn, QByteArray("HTTP/1.0 200 OK\r\n\r\n"));
    {
        std::lock_guard lock(_mutex);
        if (!_running) return;
        ++_sources;
        epoch = _epoch;
        source = true;
    }
    qCInfo(lcReceiver).noquote() << QStringLiteral("now playing: Traktor connected");
    // The kept tail and each receive share one block, taken once: a night of streaming then
    // allocates nothing, and the connection's memory stays at this block whatever the stream.
    static_assert(HEAD_MAX + HEAD_CHUNK <= STREAM_KEEP + STREAM_CHUNK, "what follows the head fits the block");
    const auto block = std::make_unique_for_overwrite<char[]>(STREAM_KEEP + STREAM_CHUNK);
    qsizetype used = rest.size();
    std::memcpy(block.get(), rest.constData(), std::size_t(used));
    rest = QByteArray();
    while (_running) {
        used = _scan(block.get(), used);
        if (used > STREAM_KEEP) {
            std::memmove(block.get(), block.get() + used - STREAM_KEEP, STREAM_KEEP);
            used = STREAM_KEEP;
        }
        const int got = netsock::receive_into(conn, block.get() + used, STREAM_CHUNK);
        if (got == 0) break;
        used += got;
    }
}

qsizetype NowPlaying::_scan(char* data, qsizetype size) {
    const QByteArray bytes = QByteArray::fromRawData(data, size);
    qsizetype done = 0;  // bytes up to the end of the last header read
    qsizetype i = bytes.indexOf(nowplaying::VORBIS_SIGNATURE);
    while (i >= 0) {
        const auto comments = nowplaying::parse_vorbis_comments(bytes, i);
        if (!comments) break;  // read again once more bytes have come
        qCInfo(lcReceiver).noquote() << QStringLiteral("now playing: stream info %1").arg(stream_info(*comments));
        take_broadcast(clean(comments->value(QStringLiteral("ARTIST"))), clean(comments->value(QStringLiteral("TITLE"))));
        done = i + nowplaying::VORBIS_SIGNATURE.size();
        i = bytes.indexOf(nowplaying::VORBIS_SIGNATURE, done);
    }
    if (done > 0) std::memmove(data, data + done, std::size_t(size - done));
    return size - done;
}

}  // namespace quarlo
