// The registry of reversed songs: what it shows, what the library shows through it, and that
// lookups during a stream of changes always see one whole map.
#include "hebrew/flip.h"
#include "hebrew/registry.h"
#include "hebrew_fixture.h"
#include "library/library_fixture.h"
#include "library/services.h"
#include "library/track.h"

#include <atomic>
#include <thread>
#include <vector>

namespace quarlo::hebtag {
namespace {

using Registry = test::HebrewTest;

TEST_F(Registry, DisplayTagShowsOnlyTextsThisProgramWrote) {
    const QString a = song(QStringLiteral("a.mp3"));
    const QString reversed = QStringLiteral("םלוע םולש"), artist = QStringLiteral("Latin");
    EXPECT_EQ(display_tag(a, reversed), std::nullopt);  // not registered, even in the Traktor form
    _set_registry(a, TagMap{reversed, artist, {}});
    EXPECT_TRUE(was_reversed(a));
    EXPECT_TRUE(was_reversed(a.toUpper().replace(QLatin1Char('/'), QLatin1Char('\\'))));
    EXPECT_EQ(display_tag(a, reversed), QStringLiteral("שלום עולם"));
    EXPECT_EQ(display_tag(a, artist), artist);  // ours, without Hebrew: unchanged, not none
    EXPECT_EQ(display_tag(a, QStringLiteral("רחא")), std::nullopt);  // changed since
    EXPECT_EQ(display_tag(a, QString()), std::nullopt);
    _set_registry(a, std::nullopt);
    EXPECT_FALSE(was_reversed(a));
    EXPECT_EQ(display_tag(a, reversed), std::nullopt);
}

TEST_F(Registry, LibraryShowsReversedSongsReadably) {
    install_registry();
    // A stored title whose spelling gives no hint of its direction: only the registry knows.
    const QString a = song(QStringLiteral("a.mp3")), stored = QStringLiteral("דגבא");
    _set_registry(a, TagMap{stored, QStringLiteral("Band"), {}});
    auto shown = [&](const library::ReversedTags* registry) {
        Track t{.path = a, .title = stored, .artist = QStringLiteral("Band")};
        if (registry) t.finalize(*registry);
        else t.finalize();
        return t.display;
    };
    EXPECT_EQ(shown(nullptr), QStringLiteral("Band - אבגד"));
    // A rebuild takes the registry once: later changes do not reach its fixed view.
    const auto frozen = library::reversed_tags().frozen();
    ASSERT_TRUE(frozen);
    _set_registry(a, std::nullopt);
    EXPECT_EQ(shown(frozen.get()), QStringLiteral("Band - אבגד"));
    EXPECT_EQ(shown(nullptr), QStringLiteral("Band - דגבא"));
    library::install_reversed_tags(nullptr);
}

// A real rebuild: the registry is taken once and asked by the path keys the merge holds.
class RegistryInLibrary : public test::LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        const QString home = tmp.path();
        folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                          [home] { return home + QStringLiteral("/roaming"); }});
    }
    void TearDown() override {
        test::HebrewTest::use_os_folders();
        library::install_reversed_tags(nullptr);
        _reset_registry_cache();
        LibraryFixture::TearDown();
    }
};

TEST_F(RegistryInLibrary, RebuildShowsReversedSongsReadably) {
    _reset_registry_cache();
    const QString path = QStringLiteral("C:\\Music\\Reversed.mp3");
    index_row(path, QStringLiteral("דגבא"), 320, 1.0, 0.0, {}, QStringLiteral("Band"));
    index_row(QStringLiteral("C:\\Music\\Other.mp3"), QStringLiteral("דגבא"), 320, 1.0, 0.0, {}, QStringLiteral("Band"));
    install_registry();
    _set_registry(QStringLiteral("c:/music/REVERSED.mp3"), TagMap{QStringLiteral("דגבא"), QStringLiteral("Band"), {}});
    lib->rebuild();
    EXPECT_EQ(track(path)->display, QStringLiteral("Band - אבגד"));
    EXPECT_EQ(track(QStringLiteral("C:\\Music\\Other.mp3"))->display, QStringLiteral("Band - דגבא"));
}

TEST_F(Registry, LookupsDuringChangesSeeWholeMaps) {
    // Single-song changes with their saves, read from other threads the whole time.
    constexpr int SONGS = 20, CHANGES = 1000, READERS = 3;
    std::vector<QString> songs;
    for (int i = 0; i < SONGS; ++i) songs.push_back(song(QStringLiteral("s%1.mp3").arg(i)));
    const QString written = QStringLiteral("רישה");
    std::atomic<bool> done{false};
    std::atomic<long> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < READERS; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                for (const QString& s : songs) {
                    const auto shown = display_tag(s, written);
                    if (shown && *shown != untraktor(written)) ++bad;
                    ++reads;
                }
            }
        });
    }
    for (int i = 0; i < CHANGES; ++i) {
        const QString& s = songs[std::size_t(i % SONGS)];
        if ((i / SONGS) % 2 == 0) _set_registry(s, TagMap{written, {}, {}});
        else _set_registry(s, std::nullopt);
    }
    // Whole generations published at once: a fixed view holds every song in one generation.
    std::atomic<bool> done2{false};
    install_registry();
    std::thread checker([&] {
        while (!done2.load()) {
            const auto view = library::reversed_tags().frozen();
            const bool first = view->was_reversed(songs[0]);
            for (const QString& s : songs)
                if (view->was_reversed(s) != first || (first && !view->display_tag(s, QStringLiteral("x")))) ++bad;
        }
    });
    for (int g = 0; g < CHANGES; ++g) {
        std::lock_guard hold(_lock);
        auto next = std::make_shared<RegistryMap>();
        if (g % 2 == 0)
            for (const QString& s : songs) next->insert_or_assign(_key(s), QStringList{QStringLiteral("x")});
        _publish_registry(next);
    }
    done = true;
    done2 = true;
    for (auto& t : readers) t.join();
    checker.join();
    library::install_reversed_tags(nullptr);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
}  // namespace quarlo::hebtag
