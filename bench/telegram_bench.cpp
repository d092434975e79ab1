// The Telegram list at the size DJs have it: 100,000 songs posted in their groups, half with
// Hebrew names. Goals: a full build from saved names in 1 s or less (the first preparation is
// printed beside it); 500 new rows added to 100,000 in 20 ms or less; 100 MB or less resident
// for the loaded list, given back when it is dropped; indexing of posts at 20,000 rows/s or more
// (through the scripted account, so the figure is the program's own work). Printed, never
// enforced.
#include "core/settings.h"
#include "os/sysutil.h"
#include "support/fake_tdjson.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_ready.h"
#include "util/sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <malloc.h>  // the allocator's own figures; this benchmark runs on glibc
#include <random>

namespace {

using namespace quarlo;

constexpr int SONGS = 100000;
constexpr std::int64_t G1 = -1001000000001;
constexpr std::int64_t G2 = -1001000000002;

const char* const HEBREW[] = {"אהבה", "לילה", "חלום", "ירושלים", "שמחה", "נשמה", "מלכה", "אביב", "בית", "שיר",
                              "דרך", "כוכב", "ירח", "חתונה", "גשם", "שמש", "אור", "רחוק", "ילדה", "איתך"};
const char* const LATIN[] = {"Love", "Night", "Dream", "Fire", "Dance", "Heart", "Summer", "Light", "Forever",
                             "Gold", "Rain", "Paradise", "Sky", "Wild", "Home", "Original Mix", "Remix", "Vol 2"};

template <size_t N>
QString pick(const char* const (&words)[N], std::mt19937& rng, int count) {
    QStringList out;
    for (int i = 0; i < count; ++i) out << QString::fromUtf8(words[rng() % N]);
    return out.join(QLatin1Char(' '));
}

double resident_mb() {
    malloc_trim(0);
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024.0 * 1024.0) : 0;
}

TgRow make_row(std::mt19937& rng, std::int64_t chat, std::int64_t msg) {
    const bool hebrew = rng() % 2 == 0;
    const QString title = hebrew ? pick(HEBREW, rng, 2) : pick(LATIN, rng, 2);
    const QString artist = hebrew ? pick(HEBREW, rng, 1) : pick(LATIN, rng, 1);
    const QString name = rng() % 3 == 0 ? artist + QStringLiteral(" - ") + title + QStringLiteral(".mp3")
                                        : QStringLiteral("track_%1.mp3").arg(msg);
    return TgRow{chat, msg, name, rng() % 4 ? title : QString(), rng() % 4 ? artist : QString(), 200,
                 4000000, 1.6e9 + double(rng() % 100000000)};
}

// One process-wide world: an index of 100,000 songs in two groups, and a source on it.
struct World {
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<TelegramSource> src;
    double first_preparation = 0;
    World() {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        settings->set("tg_api_id", "12345");
        settings->set("tg_api_hash", "0123456789abcdef0123456789abcdef");
        src = std::make_unique<TelegramSource>(*settings, [] { return std::make_shared<test::FakeTdJson>(); },
                                               dir.filePath(QStringLiteral("data")));
        src->set_chats({{G1, QStringLiteral("One")}, {G2, QStringLiteral("Two")}});
        std::mt19937 rng(7);
        auto con = src->_db();
        sqlite::Transaction tx(*con);
        sqlite::Statement ins(*con, QStringLiteral("INSERT INTO tg_files VALUES (?,?,?,?,?,?,?,?)"));
        for (int i = 0; i < SONGS; ++i) {
            const TgRow r = make_row(rng, i % 2 ? G1 : G2, i + 1);
            ins.bind_all(r.chat, r.msg, r.name, r.title, r.performer, r.duration, r.size, r.date);
            ins.run();
        }
        tx.commit();
        QElapsedTimer t;
        t.start();
        tg_ready::load(src->db_path, ready(), src->chats());
        first_preparation = double(t.elapsed()) / 1000.0;
    }
    QString ready() const { return dir.filePath(QStringLiteral("data/telegram_ready.db")); }
};

World& world() {
    static World w;
    return w;
}

void wait_loaded(TelegramSource& src) {
    while (!src.in_memory()) QThread::msleep(5);
}

// Measured first, on a clean heap: the list loaded, then dropped.
void BM_LoadedListMemory(benchmark::State& state) {
    World& w = world();
    const double before = resident_mb();
    double loaded = 0;
    for (auto _ : state) {
        w.src->load();
        wait_loaded(*w.src);
        loaded = resident_mb();
    }
    state.counters["songs"] = double(w.src->tracks()->size());
    state.counters["resident_MB"] = loaded - before;
    w.src->unload();
    state.counters["after_unload_MB"] = resident_mb() - before;
}
BENCHMARK(BM_LoadedListMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_FullBuildFromSavedNames(benchmark::State& state) {
    World& w = world();
    std::size_t n = 0;
    for (auto _ : state) n = tg_ready::load(w.src->db_path, w.ready(), w.src->chats()).size();
    state.counters["songs"] = double(n);
    state.counters["first_preparation_s"] = w.first_preparation;
}
BENCHMARK(BM_FullBuildFromSavedNames)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AddRows500(benchmark::State& state) {
    World& w = world();
    w.src->load();
    wait_loaded(*w.src);
    std::mt19937 rng(11);
    std::int64_t next = 10 * SONGS;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<TgRow> rows;
        for (int i = 0; i < 500; ++i) rows.push_back(make_row(rng, G1, ++next));
        state.ResumeTiming();
        benchmark::DoNotOptimize(w.src->_add_rows(rows));
    }
    state.counters["list"] = double(w.src->tracks()->size());
    w.src->unload();
}
BENCHMARK(BM_AddRows500)->Unit(benchmark::kMillisecond)->Iterations(10);

// 20,000 new audio posts indexed by one sync, through the scripted account: the client is
// connected and the list in memory already (an earlier sync found the group empty).
void BM_IndexPosts(benchmark::State& state) {
    constexpr int POSTS = 20000;
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    settings.set("tg_api_id", "12345");
    settings.set("tg_api_hash", "0123456789abcdef0123456789abcdef");
    auto td = std::make_shared<test::FakeTdJson>();
    td->set_logged_in(true);
    td->add_chat(G1, QStringLiteral("Big"));
    TelegramSource src(settings, [td] { return td; }, dir.filePath(QStringLiteral("data")));
    src.set_chats({{G1, QStringLiteral("Big")}});
    auto sync = [&src] {
        src.sync(false);
        while (src.syncing) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
    };
    sync();
    std::mt19937 rng(3);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    for (int i = 1; i <= POSTS; ++i) {
        const TgRow r = make_row(rng, G1, i);
        test::FakeTdJson::Post p;
        p.id = i;
        p.date = now - (POSTS - i) * 600.0;
        p.file_name = r.name;
        p.title = r.title;
        p.performer = r.performer;
        p.size = r.size;
        td->post(G1, p);
    }
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        sync();
        seconds = double(t.nsecsElapsed()) / 1e9;
    }
    state.counters["indexed"] = double(src.tracks()->size());
    state.counters["rows_per_s"] = POSTS / seconds;
}
BENCHMARK(BM_IndexPosts)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    install_sysutil(make_platform_sysutil());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
