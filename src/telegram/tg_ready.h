#pragma once
// The prepared names of the Telegram songs, kept between runs in telegram_ready.db, so that a
// start does not prepare every name again. The file is only a copy: whenever anything is wrong
// with it (missing, damaged, written under other rules, or disagreeing with a fresh preparation
// of a sample) every name is prepared again and the file is started afresh.
#include "library/track.h"
#include "util/sqlite.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quarlo::tg_ready {

// The mark of the rules under which names are prepared; raised whenever they change.
inline const QString RULES = QStringLiteral("1");
inline constexpr int SAMPLE = 60;
inline constexpr int CHUNK = 4000;

// The chosen groups in their order, with their titles.
using Chats = std::vector<std::pair<std::int64_t, QString>>;
using Row = std::vector<sqlite::Value>;

// Every indexed song of the groups as a finished Telegram track, newest first. Errors of the
// saved file never fail it; errors of `db_path` itself are thrown.
std::vector<TrackPtr> load(const QString& db_path, const QString& ready_path, const Chats& chats);

// The rows of `inner` (with `args` bound) read in one step as one JSON text; row by row when
// that fails, with the same result.
std::vector<Row> _json_rows(sqlite::Db& con, const QString& inner, const QStringList& names,
                            const std::vector<sqlite::Value>& args);
// The saved file's connection with both tables in place.
std::unique_ptr<sqlite::Db> _open(const QString& path);

// Tests take the JSON functions away to see the row-by-row reading.
void _set_json_functions(bool on);

}  // namespace quarlo::tg_ready
