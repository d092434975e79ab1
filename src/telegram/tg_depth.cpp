// How far back each chosen group is indexed, and how far the index reaches: a shallower depth
// trims the index at once, a deeper one is reached by the next sync.
#include "telegram/telegram_source.h"

#include "core/settings.h"
#include "telegram/tg_log.h"
#include "util/sqlite.h"

namespace quarlo {

namespace {

std::optional<long long> whole(const Settings::Json& v) {
    if (v.is_number_integer() || v.is_number_unsigned()) return v.get<long long>();
    if (v.is_number_float()) return static_cast<long long>(v.get<double>());
    if (v.is_string()) {
        bool ok = false;
        const long long n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

}  // namespace

int TelegramSource::depth(std::int64_t chat) const {
    const Settings::Json per = settings.value("tg_days_back_chat");
    if (per.is_object()) {
        const auto it = per.find(std::to_string(chat));
        if (it != per.end())
            if (const auto days = whole(*it)) return int(*days);
    }
    const auto global = whole(settings.value("tg_days_back"));
    return global && *global != 0 ? int(*global) : DAYS_BACK;
}

std::map<std::int64_t, std::pair<std::int64_t, double>> TelegramSource::coverage() const {
    std::map<std::int64_t, std::pair<std::int64_t, double>> out;
    auto con = _db();
    sqlite::Statement st(*con, QStringLiteral("SELECT chat_id, count(*), min(date) FROM tg_files GROUP BY chat_id"));
    while (st.step()) out[st.integer(0)] = {st.integer(1), st.is_null(2) ? 0.0 : st.real(2)};
    return out;
}

void TelegramSource::set_depth(std::int64_t chat, int days) {
    const int old = depth(chat);
    Settings::Json per = settings.value("tg_days_back_chat");
    if (!per.is_object()) per = Settings::Json::object();
    per[std::to_string(chat)] = days;
    settings.set("tg_days_back_chat", per);
    const bool shallower = days != 0 && (old == 0 || days < old);
    if (shallower) {
        const double cutoff = wall_clock() - double(days) * 86400.0;
        auto con = _db();
        sqlite::Transaction tx(*con);
        sqlite::Statement del(*con, QStringLiteral("DELETE FROM tg_files WHERE chat_id = ? AND date < ?"));
        del.bind_all(chat, cutoff);
        del.run();
        sqlite::Statement back(*con, QStringLiteral("INSERT OR REPLACE INTO tg_backfill VALUES (?, ?)"));
        back.bind_all(chat, cutoff);
        back.run();
        tx.commit();
        if (in_memory() || loading) _load_index();
        Q_EMIT changed();
    }
    qCInfo(lcTelegram, "telegram depth of %lld: %d -> %d days", static_cast<long long>(chat), old, days);
    if (!shallower) sync();
}

void TelegramSource::chat_changed() {
    if (in_memory() || loading) _load_index();
    Q_EMIT changed();
    sync();
}

}  // namespace quarlo
