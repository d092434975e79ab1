#pragma once
// The self-check's probes: each looks at one area (the DJ software and the reading of its
// screen, the library, the internet and the maker's server, Telegram) and answers in rows of a
// mark, a name and a short Hebrew text. They only read, and keep nothing between calls.
#include "look/analyze.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace quarlo {
class Library;
class Settings;
class TelegramSource;
}  // namespace quarlo

namespace quarlo::selfcheck {

inline const QString OK = QStringLiteral("✓");
inline const QString WARN = QStringLiteral("!");
inline const QString BAD = QStringLiteral("✗");

struct Row {
    QString mark, name, text;
    friend bool operator==(const Row&, const Row&) = default;
};
using Rows = std::vector<Row>;

// What the screen probe asks of the deck loader, taken on the UI thread before a run: the deck
// letters the DJ taught by dragging in this DJ session, and the spots learned per window size.
struct LoaderSpots {
    std::set<QString> session;
    std::function<std::optional<QPoint>(const QString& letter, const std::optional<WindowRect>& rect)> learned;
};

// What the Telegram probe asks of the Telegram source.
struct TelegramProbe {
    std::function<bool()> has_keys;                   // an application identity is available
    std::function<bool(double timeout)> authorized;   // throws on failure or time-out
    std::function<std::vector<std::int64_t>()> chats; // the chosen groups' ids
    std::function<bool()> in_memory;
    std::function<std::size_t()> track_count;         // of the list in memory
    std::function<std::map<std::int64_t, std::pair<std::int64_t, double>>()> coverage;
};
TelegramProbe probe_of(TelegramSource& telegram, const Settings& settings);

// The host of the internet test: a well-known public web host.
inline const QString ONLINE_HOST = QStringLiteral("www.wikipedia.org");

// "1,234,567".
QString grouped(long long n);
// "בדוק שוב" between straight quotes, as the rows that send the DJ to the button end.
QString again_hint(const QString& start);

// 1, 2 or 4 rows on the DJ software, its screen, its decks and its preparation list.
// `ocr_missing`: the text recognition's missing-component code ("no_latin" or empty).
Rows check_screen(const Settings& settings, const std::optional<LookResult>& view, const std::optional<ScreenShot>& shot,
                  const LoaderSpots* loader, const QString& ocr_missing);
Rows check_screen(const Settings& settings, const std::optional<LookResult>& view, const std::optional<ScreenShot>& shot,
                  const LoaderSpots* loader = nullptr);

Row check_library(std::size_t songs, bool scanning);
Row check_library(const Library& library);

// True when a TCP connection to the host's port opens (6 s per address); false on any network
// failure.
bool online(const QString& host = ONLINE_HOST, quint16 port = 443, int timeout_ms = 6000);
Rows check_net(const QString& host = ONLINE_HOST, quint16 port = 443);

Row check_telegram(const TelegramProbe& telegram, const Settings& settings, bool tester);
Row check_telegram(const TelegramProbe& telegram, const Settings& settings);

// The technical line: version, system, DJ program and its version, the picture's size and scale.
QString facts(const std::optional<ScreenShot>& shot);

}  // namespace quarlo::selfcheck
