#pragma once
// Self-update without windows: where installers and the after-update mark live, whether this
// copy may replace itself, the download of a release package and the check that it is exactly
// the file the maker released and signed. The boxes and dialogs are in update_windows.h.
//
// The one safety rule: a package is stored (and so can be started) only when its SHA-256 and
// size match the release record and an Ed25519 signature over "DJSorvane-update|<version>|
// <sha256>|<size>" verifies with the public key built into the program.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarlo::updater {

using Json = nlohmann::ordered_json;

// The maker's Ed25519 public key as base64 text (from the build; empty: no self-update).
QByteArray UPDATE_PUBLIC_KEY();
// Tests sign with a key of their own.
void _set_public_key(const QByteArray& base64);
// Hosts besides the server's own and the build's list that a download may be redirected to
// (tests; replaces the earlier ones).
void _set_extra_hosts(const QStringList& hosts);

// <data folder>/updates, and the after-update mark inside it.
QString UPDATES();
QString MARK();

// True only in the tester profile (not the store's), in a packaged release build that carries the
// public key.
bool can_self_update();

// The installer's file name for a release version.
QString installer_name(const QString& version);
// The statement the maker signs.
QByteArray statement(const QString& version, const QString& sha256, qint64 size);
// The record's "size" as a whole number (a number or decimal text). Throws std::invalid_argument
// when it is missing or not a whole number.
qint64 record_size(const Json& rel);
// The record's "version" text. Throws std::invalid_argument when it is missing or not text.
QString record_version(const Json& rel);
// Only an absolute https address may be opened from a release record.
bool url_ok(const QString& url);

// Whether `data` is the release's file, signed by the maker (logged when not). Errors of the
// record itself (no version, a size that is not a number) are thrown.
bool signature_ok(const Json& rel, const QByteArray& data);

// One download run: the outcome code ("" stored, "cancel", "bad", "net") and the stored path.
struct Outcome {
    QString path;
    QString err;
};
struct DownloadOptions {
    std::chrono::seconds read_timeout{60};
    const std::atomic<bool>* cancelled = nullptr;
    std::function<void(int percent)> progress;  // 0..99, once per 256 KB block
};
// Downloads the release's package from the server into memory (never more than its size), checks
// it, and only then stores it in UPDATES. Only over https (plain http only from this computer),
// only from the server's host or one the build allows, each redirect judged and logged; a record
// whose version cannot name a file or whose size no package has is refused before any request.
// Never throws; logs what went wrong.
Outcome download(const Json& rel, const DownloadOptions& options);

// Seconds since 1970-01-01 UTC, with the fraction; tests move it.
using EpochClock = std::function<double()>;
double epoch_now();

// Leaves the after-update mark {"to": version, "at": now}; a file error is only logged.
void _mark_updated(const QString& version, const EpochClock& now = epoch_now);
// Reads and deletes the mark: `current_version` when a mark younger than a day names it (or no
// version), else none.
std::optional<QString> just_updated(const QString& current_version, const EpochClock& now = epoch_now);

}  // namespace quarlo::updater
