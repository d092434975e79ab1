/*
 * Gathers application identities from the settings, a key file and the build, ranks them and hands
 * out the front one. Texts from all of these pass through parse, so they meet the same rules, and
 * a source that fails yields nothing instead of an error. candidates merges the sources; keys and
 * source rebuild that list on each call, so a change in the settings takes effect at once.
 * mark_bad and set_remote change the settings first and then call keys again to learn whether the
 * choice moved. The state held in memory is the build's decoded pair and an override of it, the
 * override guarded by a mutex.
 */
#include "telegram/tgkeys.h"

#include "core/edition.h"
#include "core/settings.h"
#include "text/chars.h"
#include "util/log.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <mutex>
#include <nlohmann/json.hpp>
#include <openssl/rand.h>
#include <stdexcept>

QUARLO_LOGGER(lcTgkeys, "quarlo.tgkeys")

namespace quarlo::tgkeys {
namespace {

using Json = nlohmann::ordered_json;

// Narrows the range [b, e) from both ends: " 12 " gives b = 1 and e = 3, so "12". Text of blanks
// alone ends with b == e and comes out empty.
QString strip(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && chars::is_space(s[b].unicode())) ++b;
    while (e > b && chars::is_space(s[e - 1].unicode())) --e;
    return s.mid(b, e - b);
}

// Works on whole code points, since a letter outside the 16-bit range would otherwise be judged as
// two surrogate halves. Empty text passes, so parse checks the length as well.
bool all_letters_or_digits(const QString& s) {
    for (const char32_t c : s.toUcs4())
        if (!QChar::isLetterOrNumber(c)) return false;
    return true;
}

// A settings value as the text an identity is built from: nothing for empty, false or zero.
QString as_text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_number_integer()) return v.get<long long>() == 0 ? QString() : QString::number(v.get<long long>());
    if (v.is_number_unsigned()) return v.get<unsigned long long>() == 0 ? QString() : QString::number(v.get<unsigned long long>());
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // Fixed notation without decimals keeps 12345678.0 as "12345678"; the default format would
        // give an exponent, which parse refuses.
        return d == 0 ? QString() : QString::number(d, 'f', 0);
    }
    return {};
}

// A key-file member as text: a number in decimal, a text as it is.
QString member_text(const Json& obj, const char* name) {
    // A missing member gives empty text, which parse then refuses. Unlike in as_text, a zero stays
    // "0" here.
    const auto it = obj.find(name);
    if (it == obj.end()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    if (it->is_number_integer()) return QString::number(it->get<long long>());
    if (it->is_number_unsigned()) return QString::number(it->get<unsigned long long>());
    return {};
}

Key parse_pair(const Json& obj) {
    return parse(member_text(obj, "api_id") + QLatin1Char(':') + member_text(obj, "api_hash"));
}

std::optional<std::int64_t> as_id(const Json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_string()) {
        bool ok = false;
        const qlonglong n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    return std::nullopt;
}

// Entries that are not readable as an id are skipped, so they disappear from the settings when
// mark_bad or set_remote writes the list back.
std::vector<std::int64_t> bad_ids(const Settings& settings) {
    std::vector<std::int64_t> out;
    const Json v = settings.value("tg_bad_apps");
    if (!v.is_array()) return out;
    for (const Json& e : v)
        if (const auto id = as_id(e)) out.push_back(*id);
    return out;
}

// Checks the types alone; the number of members is left to unscramble. Both report by exception,
// which remote turns into "no identity".
QStringList pair_of(const Json& v) {
    QStringList out;
    if (!v.is_array()) throw std::invalid_argument("not a scrambled pair");
    for (const Json& e : v) {
        if (!e.is_string()) throw std::invalid_argument("not a scrambled pair");
        out << QString::fromStdString(e.get<std::string>());
    }
    return out;
}

// Passes the sizes along, since a string_view need not end in a zero byte. Malformed data becomes
// an empty Key, which lets builtin and spare fall back to the key file.
Key from_scrambled(std::string_view key, std::string_view data) {
    try {
        return parse(unscramble({QString::fromLatin1(key.data(), qsizetype(key.size())),
                                 QString::fromLatin1(data.data(), qsizetype(data.size()))}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

struct BuildKeys {
    Key main;
    Key spare;
};

std::mutex g_build_lock;
// Two levels of "none": an empty outer optional means the real build identities apply, while a set
// pair with empty Keys plays a build that has none.
std::optional<std::pair<Key, Key>> g_build_override;

BuildKeys build_keys() {
    // Decoded once, at the first call; the language makes this initialisation thread-safe, so it
    // needs no lock. The result is returned by copy, and no caller holds the lock while it reads
    // the key file.
    static const BuildKeys fixed{_from_build(QStringLiteral("TG_APP_X")), _from_build(QStringLiteral("TG_SPARE_X"))};
    std::lock_guard hold(g_build_lock);
    if (g_build_override) return {g_build_override->first, g_build_override->second};
    return fixed;
}

}  // namespace

const QSet<QString>& BAD_ERRORS() {
    static const QSet<QString> v{QStringLiteral("ApiIdInvalidError"), QStringLiteral("ApiIdPublishedFloodError")};
    return v;
}

QString master_dir() {
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty()) base = QDir::homePath();
    return QDir(base).filePath(QStringLiteral("DJSorvaneMaster"));
}

QString MASTER_FILE() { return QDir(master_dir()).filePath(QStringLiteral("tg_app.json")); }

Key parse(const QString& text) {
    // The first colon splits the text. A further colon lands in the hash and fails the
    // letters-or-digits check.
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    const QString id = strip(colon < 0 ? text : text.left(colon));
    const QString hash = strip(colon < 0 ? QString() : text.mid(colon + 1));
    if (id.isEmpty()) return std::nullopt;
    // ASCII digits only: toLongLong alone would also take a sign, as in "-5".
    for (const QChar c : id)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    if (hash.toUcs4().size() < 20 || !all_letters_or_digits(hash)) return std::nullopt;
    bool ok = false;
    const qlonglong n = id.toLongLong(&ok);
    if (!ok) return std::nullopt;  // wider than any id this program can hold
    return AppKey{n, hash};
}

QStringList scramble(const QString& text) {
    QByteArray key(16, '\0');
    // RAND_bytes returns 1 on success only. Going on after a failure would leave the key all zeros
    // and the text unchanged by the XOR.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1)
        throw std::runtime_error("no secure random bytes");
    QByteArray data = text.toUtf8();
    // The key repeats every 16 bytes, so byte 16 uses key[0] again. XOR undoes itself: 0x41 with
    // 0x0F gives 0x4E, and 0x4E with 0x0F gives 0x41, which is how unscramble gets the text back.
    for (qsizetype i = 0; i < data.size(); ++i) data[i] = char(data[i] ^ key[i % 16]);
    return {QString::fromLatin1(key.toBase64()), QString::fromLatin1(data.toBase64())};
}

QString unscramble(const QStringList& pair) {
    if (pair.size() != 2) throw std::invalid_argument("a scrambled pair has two members");
    // Without the abort option, Qt skips characters that are not base64 and would return altered
    // bytes instead of an error.
    const auto key = QByteArray::fromBase64Encoding(pair[0].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto data = QByteArray::fromBase64Encoding(pair[1].toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!key || !data) throw std::invalid_argument("a member of the pair is not base64");
    if (data.decoded.isEmpty()) return {};
    // Keeps the modulo below from dividing by zero. The key's length is taken from the pair, so it
    // need not be 16.
    if (key.decoded.isEmpty()) throw std::invalid_argument("an empty key with data");
    QByteArray plain = data.decoded;
    for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = char(plain[i] ^ key.decoded[i % key.decoded.size()]);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() is lazy and runs when converted to QString, so the error flag means something only
    // after this line. Stateless makes a sequence cut off at the end count as an error.
    QString out = utf8.decode(plain);
    if (utf8.hasError()) throw std::invalid_argument("the text is not UTF-8");
    return out;
}

std::pair<Key, Key> read_master() {
    QFile f(MASTER_FILE());
    if (!f.open(QIODevice::ReadOnly)) return {};
    // With exceptions off, broken JSON comes back as a discarded value, and the file then counts
    // as holding no identities.
    const Json j = Json::parse(f.readAll().toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return {};
    Key main = parse_pair(j);
    Key sp;
    if (const auto it = j.find("spare"); it != j.end() && it->is_object() && !it->empty()) sp = parse_pair(*it);
    return {main, sp};
}

Key _from_build(const QString& name) {
    if (!edition_build::PRESENT) return std::nullopt;
    if (name == QLatin1String("TG_APP_X")) return from_scrambled(edition_build::TG_APP_X.key, edition_build::TG_APP_X.data);
    if (name == QLatin1String("TG_SPARE_X"))
        return from_scrambled(edition_build::TG_SPARE_X.key, edition_build::TG_SPARE_X.data);
    return std::nullopt;
}

void _set_build_for_test(std::optional<std::pair<Key, Key>> main_and_spare) {
    std::lock_guard hold(g_build_lock);
    g_build_override = std::move(main_and_spare);
}

Key builtin() {
    const BuildKeys build = build_keys();
    return build.main ? build.main : read_master().first;
}

// Falls back independently of builtin, so a main identity from the build can stand beside a spare
// from the key file.
Key spare() {
    const BuildKeys build = build_keys();
    return build.spare ? build.spare : read_master().second;
}

Key own(const Settings& settings) {
    return parse(as_text(settings.value("tg_api_id")) + QLatin1Char(':') + as_text(settings.value("tg_api_hash")));
}

Key remote(const Settings& settings) {
    const Json v = settings.value("tg_remote_app");
    if (!Settings::truthy(v)) return std::nullopt;
    try {
        return parse(unscramble(pair_of(v)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<Candidate> candidates(const Settings& settings) {
    const std::vector<std::int64_t> bad = bad_ids(settings);
    // The order of this array is the order of preference.
    const std::pair<QString, Key> all[] = {{QStringLiteral("own"), own(settings)},
                                           {QStringLiteral("remote"), remote(settings)},
                                           {QStringLiteral("builtin"), builtin()},
                                           {QStringLiteral("spare"), spare()}};
    std::vector<Candidate> out;
    for (const auto& [name, key] : all) {
        if (!key) continue;
        bool seen = false;
        // Compared by api_id alone, so the earlier source wins even when the hashes differ.
        for (const Candidate& c : out) seen = seen || c.key.api_id == key->api_id;
        if (seen) continue;
        // With remote 100, builtin 100 and spare 200, and 100 on the refused list, only spare is
        // left. The user's own identity stays in even when listed.
        if (name != QLatin1String("own") && std::find(bad.begin(), bad.end(), key->api_id) != bad.end()) continue;
        out.push_back({name, *key});
    }
    return out;
}

Key keys(const Settings& settings) {
    const auto c = candidates(settings);
    if (c.empty()) return std::nullopt;
    return c.front().key;
}

std::optional<QString> source(const Settings& settings) {
    const auto c = candidates(settings);
    if (c.empty()) return std::nullopt;
    return c.front().source;
}

// Ignores the settings and the refused list: it tells whether identities exist, not whether one is
// usable now.
bool has_app_keys() { return builtin().has_value() || spare().has_value(); }

QString log_name(const Key& key) { return key ? QString::number(key->api_id) : QStringLiteral("None"); }

bool mark_bad(Settings& settings, const AppKey& key) {
    std::vector<std::int64_t> bad = bad_ids(settings);
    if (std::find(bad.begin(), bad.end(), key.api_id) == bad.end()) {
        bad.push_back(key.api_id);
        settings.set("tg_bad_apps", Json(bad));
    }
    qCWarning(lcTgkeys, "telegram app key %lld rejected by Telegram — trying the next one", static_cast<long long>(key.api_id));
    const Key next = keys(settings);
    // False when nothing is left, and also when the refused identity is the user's own, since that
    // stays in front.
    return next && *next != key;
}

bool set_remote(Settings& settings, const QString& value) {
    // Must be read before any change, as the result compares it with the choice afterwards.
    const Key before = keys(settings);
    const QString v = strip(value);
    const QString lower = v.toLower();
    if (lower.isEmpty() || lower == QLatin1String("off") || lower == QLatin1String("builtin")) {
        if (Settings::truthy(settings.value("tg_remote_app"))) settings.set("tg_remote_app", "");
    } else {
        const Key k = parse(v);
        if (!k) {
            qCWarning(lcTgkeys, "tg switch in the channel description is not 'api_id:api_hash' — ignored");
            return false;
        }
        // scramble draws a new key each time, so the decoded identities are compared, not the
        // stored pairs. Repeating the same switch writes nothing and leaves a refused id refused.
        if (remote(settings) != k) {
            const QStringList pair = scramble(QString::number(k->api_id) + QLatin1Char(':') + k->api_hash);
            settings.set("tg_remote_app", Json::array({pair[0].toStdString(), pair[1].toStdString()}));
            std::vector<std::int64_t> bad = bad_ids(settings);
            // A newly set identity gets a fresh try; still listed as refused, it would be dropped
            // by candidates.
            std::erase(bad, k->api_id);
            settings.set("tg_bad_apps", Json(bad));
        }
    }
    const Key after = keys(settings);
    if (after != before)
        qCInfo(lcTgkeys, "telegram app key switched by the owner: %s → %s", qUtf8Printable(log_name(before)),
               qUtf8Printable(log_name(after)));
    // Stays false when the user's own identity is in front, although the switch has been stored.
    return after != before;
}

}  // namespace quarlo::tgkeys
