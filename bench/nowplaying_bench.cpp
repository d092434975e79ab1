// What the song-now receiver costs a DJ's laptop through a whole night: the scan of each 64 KB the
// broadcast sends, the memory an open broadcast holds, and the CPU while nothing is sent.
#include "nowplaying/nowplaying.h"
#include "nowplaying/vorbis_comments.h"
#include "proc_status.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QRandomGenerator>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Bytes that look like compressed audio: no signature by chance.
QByteArray audio_like(qsizetype n) {
    QByteArray out(n, Qt::Uninitialized);
    QRandomGenerator rng(7);
    for (char& c : out) c = char(rng.bounded(256));
    out.replace(quarlo::nowplaying::VORBIS_SIGNATURE, "xxxxxxx");
    return out;
}

// A comment header naming a song, as a broadcasting program sends one at each new song.
QByteArray comment_header(const QByteArray& artist, const QByteArray& title) {
    const auto le32 = [](quint32 v) {
        QByteArray b(4, '\0');
        for (int k = 0; k < 4; ++k) b[k] = char((v >> (8 * k)) & 0xFF);
        return b;
    };
    const QByteArray vendor = "bench vendor";
    QByteArray out = quarlo::nowplaying::VORBIS_SIGNATURE + le32(quint32(vendor.size())) + vendor + le32(2);
    for (const QByteArray& c : {"ARTIST=" + artist, "TITLE=" + title}) out += le32(quint32(c.size())) + c;
    return out + '\x01';
}

// What the receiver does with each receive: look for the signature, read the header it finds.
int scan(const QByteArray& buffer) {
    int found = 0;
    qsizetype i = buffer.indexOf(quarlo::nowplaying::VORBIS_SIGNATURE);
    while (i >= 0) {
        if (quarlo::nowplaying::parse_vorbis_comments(buffer, i)) ++found;
        i = buffer.indexOf(quarlo::nowplaying::VORBIS_SIGNATURE, i + 1);
    }
    return found;
}

void BM_ScanReceive(benchmark::State& state) {
    QByteArray buffer = audio_like(65536);
    if (state.range(0)) buffer.replace(40000, 200, comment_header("עומר אדם", "שיר של הלילה").leftJustified(200, '\0'));
    int found = 0;
    for (auto _ : state) {
        found = scan(buffer);
        benchmark::DoNotOptimize(found);
    }
    state.counters["headers"] = found;
    state.SetLabel(state.range(0) ? "64 KB with a song's header" : "64 KB of audio");
}
BENCHMARK(BM_ScanReceive)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

using quarlo::bench::rss_kb;

int free_port() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(s);
    return ntohs(a.sin_port);
}

int connect_to(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; tries < 200; ++tries) {
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        std::this_thread::sleep_for(10ms);
    }
    ::close(s);
    return -1;
}

void send_all(int s, const QByteArray& b) {
    for (qsizetype off = 0; off < b.size();) {
        const ssize_t n = ::send(s, b.constData() + off, size_t(b.size() - off), MSG_NOSIGNAL);
        if (n <= 0) return;
        off += n;
    }
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Four broadcasts (the most served at once) each sending 64 MB, headers now and then: the resident
// memory they add, per connection, and then the CPU of three seconds with the sources silent;
// then four new broadcasts once the first have ended.
void BM_Connections(benchmark::State& state) {
    constexpr int SOURCES = 4;
    const QByteArray chunk = audio_like(256 * 1024);
    for (auto _ : state) {
        const int port = free_port();
        quarlo::NowPlaying np(port);
        np.start();
        std::this_thread::sleep_for(300ms);
        const long before = rss_kb();
        const auto open_sources = [&] {
            std::vector<int> socks;
            for (int k = 0; k < SOURCES; ++k) {
                const int s = connect_to(port);
                if (s < 0) break;
                send_all(s, "SOURCE /live HTTP/1.0\r\nContent-Type: application/ogg\r\n\r\n");
                socks.push_back(s);
            }
            return socks;
        };
        // The same figure after 16 MB and after 64 MB per source shows whether the stream's length counts.
        const auto stream = [&](const std::vector<int>& socks, int rounds) {
            for (int round = 0; round < rounds; ++round)
                for (int s : socks) {
                    // Sent apart, so that the benchmark's own 256 KB copies are not counted as the receiver's.
                    send_all(s, chunk);
                    if (round % 16 == 0) send_all(s, comment_header("Artist", "Song " + QByteArray::number(round)));
                }
            std::this_thread::sleep_for(1500ms);  // past the allocator's one-second purge
            return rss_kb();
        };
        std::vector<int> socks = open_sources();
        if (socks.size() != SOURCES) {
            state.SkipWithError("no connection to the receiver");
            return;
        }
        const long after_16mb = stream(socks, 64);
        const long during = stream(socks, 192);
        state.counters["kb_per_connection_16MB"] = double(after_16mb - before) / SOURCES;
        state.counters["kb_per_connection_64MB"] = double(during - before) / SOURCES;
        const double cpu0 = cpu_ms();
        std::this_thread::sleep_for(3s);
        state.counters["idle_cpu_ms_per_3s"] = cpu_ms() - cpu0;
        // A broadcast switched off and on again later in the night: what the first sources left
        // behind (the allocator's grown space) is used again, so this is the lasting cost.
        for (int s : socks) ::close(s);
        std::this_thread::sleep_for(1500ms);
        const long between = rss_kb();
        socks = open_sources();
        const long again = stream(socks, 64);
        for (int s : socks) ::close(s);
        np.stop();
        if (socks.size() == SOURCES) state.counters["kb_per_connection_again_16MB"] = double(again - between) / SOURCES;
    }
}
BENCHMARK(BM_Connections)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
