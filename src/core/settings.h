#pragma once
// The settings store: one ordered map of named settings with defaults, kept in settings.json.
// Every write saves the whole file (atomically, with retries while another program holds it);
// reads never wait for a save in progress.
#include "util/atomic_file.h"

#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarlo {

class Protector;

class Settings {
public:
    using Json = nlohmann::ordered_json;

    // Every key with its default, in the order of the file.
    static const Json& DEFAULTS();
    // The keys whose values are protected in the file.
    static bool is_credential(std::string_view key);
    // <roaming application data>/<DATA_NAME>/settings.json
    static QString default_path();

    // Reads `path` (and its backup when the file is damaged). Never fails on a missing or broken
    // file. `save_options` lets tests make the file look held by another program. The file and
    // its folder are the user's alone (they hold credentials).
    explicit Settings(QString path = default_path(), std::shared_ptr<Protector> protector = {},
                      atomic_file::Options save_options = {});

    const QString& path() const { return path_; }
    QString backup_path() const { return path_ + QStringLiteral(".bak"); }

    // The value of `key`: the stored one, else its default, else null. Never waits for a save.
    Json value(std::string_view key) const;
    Json operator[](std::string_view key) const { return value(key); }
    // Stores the value and saves the file; a failed save is logged, and the value stays in memory.
    // True when the file was written.
    bool set(std::string_view key, Json v);

    // Typed reads for callers that expect one kind of value; a value of another kind reads as the
    // key's default of that kind (the store itself never checks types).
    bool flag(std::string_view key) const;  // truthiness, as the readers test it
    QString text(std::string_view key) const;
    double number(std::string_view key, double fallback = 0) const;
    long long integer(std::string_view key, long long fallback = 0) const;

    // `tell` runs once, on the thread of the write, the first time a change cannot reach the file
    // (a folder that cannot be written, a full disk, a file held too long); later failures are
    // only logged. A failure that came before `tell` was given is told at once. Empty: none.
    void on_save_failure(std::function<void()> tell);
    bool save_failed() const { return save_failed_.load(); }

    // A copy of the whole map (for a settings window or a fault report's facts).
    Json snapshot() const;

    // Deeper nesting makes a file count as damaged.
    static constexpr int MAX_DEPTH = 64;
    // A JSON object with at least one member read from `path`, or none.
    static std::optional<Json> _read(const QString& path);
    // Writes the whole map to `path`; false (logged) when it could not.
    bool _save(const QString& path);

    static bool truthy(const Json& v);

private:
    void merge(const Json& from);
    Json decode_credentials(Json d);

    QString path_;
    std::shared_ptr<Protector> protector_;
    atomic_file::Options save_options_;
    std::recursive_mutex lock_;                        // serialises writes with their saves
    std::atomic<std::shared_ptr<const Json>> data_;    // replaced whole, read without waiting
    // Stored credentials this run cannot read back (the desktop's secret store is locked or gone,
    // a file of another user): they read as empty and are written back as they were until the
    // key is written, so that a bad moment never loses them. Guarded by lock_.
    std::map<std::string, std::string, std::less<>> unreadable_;
    std::atomic<bool> save_failed_{false};
    std::mutex tell_lock_;
    std::function<void()> tell_failure_;  // guarded by tell_lock_
    bool failure_told_ = false;           // guarded by tell_lock_
    void note_save_failure();
};

}  // namespace quarlo
