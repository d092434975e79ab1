#pragma once
// Which Telegram application identity (api_id and api_hash) the client connects with. Four
// sources in a fixed order, the first usable one winning: the user's own identity from the
// settings, the owner's remote switch, the build's main identity (or the owner's key file) and
// the build's spare identity. An identity Telegram refuses is remembered and skipped, unless it
// is the user's own. Identities other than the user's own never reach the settings in clear, and
// log lines name an identity by its api_id alone.
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo {
class Settings;
}

namespace quarlo::tgkeys {

// An application identity. The api_hash is a public client identifier, not a user secret; it is
// still kept out of the log.
struct AppKey {
    std::int64_t api_id = 0;
    QString api_hash;
    bool operator==(const AppKey&) const = default;
};
using Key = std::optional<AppKey>;

// A source name ("own", "remote", "builtin", "spare") and its identity.
struct Candidate {
    QString source;
    AppKey key;
};

// The client error names by which Telegram refuses an identity.
const QSet<QString>& BAD_ERRORS();
// The owner's key file "tg_app.json" in the private folder "DJSorvaneMaster".
QString MASTER_FILE();

// "<api_id>:<api_hash>" with blanks around either part; none unless the id is decimal digits and
// the hash has at least 20 letters and digits.
Key parse(const QString& text);
// [base64 of 16 random bytes, base64 of the UTF-8 text XOR-ed with them].
QStringList scramble(const QString& text);
// The text of a scrambled pair; throws std::invalid_argument on a malformed pair.
QString unscramble(const QStringList& pair);

QString master_dir();
// The main and spare identity of the owner's key file, read anew on every call.
std::pair<Key, Key> read_master();
// An identity built into this copy: "TG_APP_X" or "TG_SPARE_X".
Key _from_build(const QString& name);

Key builtin();
Key spare();
Key own(const Settings& settings);
Key remote(const Settings& settings);

std::vector<Candidate> candidates(const Settings& settings);
Key keys(const Settings& settings);
std::optional<QString> source(const Settings& settings);
bool has_app_keys();

// Records that Telegram refused `key`; true when another identity now comes first.
bool mark_bad(Settings& settings, const AppKey& key);
// Applies the owner's "tg" switch ("off", "builtin", "" or "<api_id>:<api_hash>"); true when the
// identity to use changed.
bool set_remote(Settings& settings, const QString& value);

// The text of an identity for log lines: its api_id, or "None".
QString log_name(const Key& key);

// Tests stand in for the build's two identities; the real ones come back with std::nullopt.
void _set_build_for_test(std::optional<std::pair<Key, Key>> main_and_spare);

}  // namespace quarlo::tgkeys
