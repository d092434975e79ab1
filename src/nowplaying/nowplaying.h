#pragma once
// The song on air: Traktor's broadcast received on a loopback port, or the song the shell learned
// from Serato. Readers on the UI thread take snapshot(); connection threads write under one lock.
#include <QMap>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "nowplaying/netsock.h"
#include "nowplaying/vorbis_comments.h"

namespace quarlo {

class NowPlaying : public QObject {
    Q_OBJECT
public:
    static constexpr double STEP_BACK_WINDOW = 600.0;
    // Connections served at once; a local program opening more gets them closed at once.
    static constexpr int MAX_CONNECTIONS = 4;

    struct Snapshot {
        QString artist;
        QString title;
        QString path;
        double since = 0.0;
        bool connected = false;
    };

    explicit NowPlaying(int port);
    // Stops, wakes every open connection and waits for the receiver's threads, which use this
    // object until they end.
    ~NowPlaying() override;

    void start();
    void stop();
    void set_from_file(const QString& path, const QString& artist, const QString& title);

    Snapshot snapshot() const;
    QString artist() const { return snapshot().artist; }
    QString title() const { return snapshot().title; }
    QString path() const { return snapshot().path; }
    double since() const { return snapshot().since; }
    bool connected() const { return snapshot().connected; }
    bool running() const { return _running.load(); }
    int port() const { return _port; }

    // Monotonic seconds; the shell gives it the search window's clock so `since` compares with
    // the window's own stamps. Set before start().
    std::function<double()> clock;
    // Seconds every receive and send may wait.
    int io_timeout = 60;

    bool _is_step_back(const QString& artist, const QString& title) const;
    // The taking rule for one broadcast header; public so that it can be tested without a socket.
    void take_broadcast(const QString& artist, const QString& title);

Q_SIGNALS:
    void changed(const QString& artist, const QString& title);

private:
    void _listen(const QString& host);
    void _accept(netsock::Handle listener);
    void _handle(netsock::Handle conn);
    void _serve(netsock::Handle conn, bool& source, int& epoch);
    // Takes every complete header in data[0, size) and drops the bytes up to the last one read;
    // the bytes left.
    qsizetype _scan(char* data, qsizetype size);

    const int _port;
    mutable std::mutex _mutex;
    Snapshot _now;
    int _sources = 0;  // open source connections
    int _epoch = 0;    // stop() starts a new one, so older connections do not touch `_sources`
    QMap<std::pair<QString, QString>, double> _shown;
    std::vector<netsock::Handle> _socks;
    std::vector<netsock::Handle> _conns;  // open connections, for the destructor to wake
    std::atomic<bool> _running{false};
    std::atomic<int> _connections{0};
    std::atomic<int> _threads{0};  // listener and connection threads still running
};

}  // namespace quarlo
