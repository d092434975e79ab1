#include "server/updater.h"

#include "core/edition.h"
#include "core/folders.h"
#include "edition_build.h"
#include "server/server.h"
#include "util/atomic_file.h"
#include "util/crypto.h"
#include "util/http.h"
#include "util/json_text.h"
#include "util/log.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <cmath>
#include <mutex>

namespace {
QUARLO_LOGGER(lcUpdater, "quarlo.updater")
}

namespace quarlo::updater {
namespace {

constexpr qint64 CHUNK = 262144;
constexpr double FRESH_SECONDS = 86400;
// No installer of ours comes near this; a record that says more is not believed, and memory is
// set aside up to the smaller bound only (the buffer grows as bytes really come).
constexpr qint64 MAX_PACKAGE = qint64(1) << 30;
constexpr qint64 MAX_RESERVE = qint64(64) << 20;
constexpr int MAX_REDIRECTS = 5;

std::mutex g_key_lock;
QStringList g_extra_hosts;  // guarded by g_key_lock

bool loopback(const QString& host) {
    static const QRegularExpression v4(QStringLiteral("^127\\.[0-9]+\\.[0-9]+\\.[0-9]+$"));
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1") ||
           v4.match(host).hasMatch();
}

// https only; plain http is left to a development server on this computer.
bool secure(const QUrl& u) {
    const QString scheme = u.scheme().toLower();
    return u.isValid() && !u.host().isEmpty() &&
           (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && loopback(u.host())));
}

// The hosts a download may come from: the server's own and those the build allows.
QStringList download_hosts(const QUrl& server) {
    QStringList hosts{server.host().toLower()};
    const QString built = QString::fromUtf8(edition_build::UPDATE_HOSTS.data(), qsizetype(edition_build::UPDATE_HOSTS.size()));
    for (const QString& h : built.split(QLatin1Char(','), Qt::SkipEmptyParts)) hosts << h.trimmed().toLower();
    std::lock_guard hold(g_key_lock);
    for (const QString& h : g_extra_hosts) hosts << h.toLower();
    return hosts;
}

// An address as a log line may show it: no query, which may carry a token.
QString shown(const QUrl& u) { return u.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo); }

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

QByteArray& key_slot() {
    static QByteArray key(edition_build::UPDATE_PUBLIC_KEY.data(), qsizetype(edition_build::UPDATE_PUBLIC_KEY.size()));
    return key;
}

QString text_or_empty(const Json& rel, const char* key) {
    if (!rel.is_object()) return {};
    const auto it = rel.find(key);
    return it != rel.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

}  // namespace

QByteArray UPDATE_PUBLIC_KEY() {
    std::lock_guard hold(g_key_lock);
    return key_slot();
}

void _set_public_key(const QByteArray& base64) {
    std::lock_guard hold(g_key_lock);
    key_slot() = base64;
}

void _set_extra_hosts(const QStringList& hosts) {
    std::lock_guard hold(g_key_lock);
    g_extra_hosts = hosts;
}

QString UPDATES() { return folders::data_dir() + QStringLiteral("/updates"); }
QString MARK() { return UPDATES() + QStringLiteral("/just_updated.json"); }

bool can_self_update() {
    return edition::TESTER && !edition::STORE && edition_build::PACKAGED_RELEASE && !UPDATE_PUBLIC_KEY().isEmpty();
}

QString installer_name(const QString& version) { return QStringLiteral("DJ Sorvane Setup ") + version + QStringLiteral(".exe"); }

QByteArray statement(const QString& version, const QString& sha256, qint64 size) {
    return "DJSorvane-update|" + version.toUtf8() + '|' + sha256.toUtf8() + '|' + QByteArray::number(size);
}

qint64 record_size(const Json& rel) {
    const auto it = rel.is_object() ? rel.find("size") : rel.end();
    if (it == rel.end() || it->is_null()) throw std::invalid_argument("the release record has no size");
    if (it->is_number_integer()) return it->get<qint64>();
    if (it->is_number_float()) {
        const double d = it->get<double>();
        if (d == std::floor(d) && std::abs(d) < 9e15) return qint64(d);
    }
    if (it->is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(it->get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    throw std::invalid_argument("the release record's size is not a whole number");
}

QString record_version(const Json& rel) {
    const auto it = rel.is_object() ? rel.find("version") : rel.end();
    if (it == rel.end() || !it->is_string()) throw std::invalid_argument("the release record has no version");
    return QString::fromStdString(it->get<std::string>());
}

bool url_ok(const QString& url) {
    const QUrl u(url, QUrl::StrictMode);
    return u.isValid() && !u.isRelative() && u.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !u.host().isEmpty();
}

bool signature_ok(const Json& rel, const QByteArray& data) {
    const QString sha = crypto::sha256_hex(data);
    qint64 expected = -1;
    const auto size = rel.is_object() ? rel.find("size") : rel.end();
    const bool no_size = size == rel.end() || size->is_null() || (size->is_string() && size->get<std::string>().empty()) ||
                         (size->is_number() && size->get<double>() == 0);
    if (!no_size) expected = record_size(rel);
    if (sha != text_or_empty(rel, "sha256") || qint64(data.size()) != expected) {
        qCWarning(lcUpdater, "update: file doesn't match (sha %s, size %lld)", qUtf8Printable(sha.left(12)),
                  static_cast<long long>(data.size()));
        return false;
    }
    const QString version = record_version(rel);
    const auto key = crypto::base64_strict(UPDATE_PUBLIC_KEY());
    const auto sig = crypto::base64_strict(text_or_empty(rel, "sig").toLatin1());
    if (!key || !sig || !crypto::ed25519_verify(*key, *sig, statement(version, sha, data.size()))) {
        qCWarning(lcUpdater, "update: BAD SIGNATURE for %s — not installing", qUtf8Printable(version));
        return false;
    }
    return true;
}

Outcome download(const Json& rel, const DownloadOptions& options) {
    const auto cancelled = [&] { return options.cancelled && options.cancelled->load(); };
    const Outcome cancel{{}, QStringLiteral("cancel")};
    const Outcome bad{{}, QStringLiteral("bad")};
    try {
        QString base = server::SERVER_URL();
        while (base.endsWith(QLatin1Char('/'))) base.chop(1);
        if (base.isEmpty()) throw std::runtime_error("no server address");
        const QUrl server_url(base);
        if (!secure(server_url)) {
            qCWarning(lcUpdater, "update: the server address is not https — not downloading");
            return bad;
        }
        const QString version = record_version(rel);
        const qint64 size = record_size(rel);
        if (!server::version_ok(version)) {
            // It becomes part of the address and of the installer's file name.
            qCWarning(lcUpdater, "update: the release record's version is not a version — not downloading");
            return bad;
        }
        if (size <= 0) {
            // Without a size the download would have no bound; such a record never verifies anyway.
            qCWarning(lcUpdater, "update: the release record gives no size — not downloading");
            return bad;
        }
        if (size > MAX_PACKAGE) {
            qCWarning(lcUpdater, "update: the release record's size (%lld bytes) is past any package — not downloading",
                      static_cast<long long>(size));
            return bad;
        }
        if (cancelled()) return cancel;

        QByteArray buffer;
        buffer.reserve(qsizetype(std::min(size, MAX_RESERVE)));
        qint64 next_mark = CHUNK;
        const auto tell = [&] {
            if (options.progress) options.progress(int(std::min<qint64>(99, qint64(buffer.size()) * 100 / std::max<qint64>(1, size))));
        };
        http::Request req;
        req.url = base + QStringLiteral("/v1/download/") + QString::fromLatin1(QUrl::toPercentEncoding(version, "/"));
        req.headers = {{QStringLiteral("user-agent"), QStringLiteral("DJSorvane")}};
        http::set_read_timeout(req, options.read_timeout);
        // Redirects are followed here, one by one, so that each is seen and judged.
        req.follow_redirects = false;
        req.max_body = size;
        req.keep_going = [&] { return !cancelled(); };
        req.on_block = [&](const char* data, size_t n) {
            if (cancelled()) return false;
            buffer.append(data, qsizetype(n));
            if (buffer.size() >= next_mark) {
                tell();
                while (next_mark <= buffer.size()) next_mark += CHUNK;
            }
            return true;
        };
        const QStringList hosts = download_hosts(server_url);
        http::Response reply;
        for (int hops = 0;; ++hops) {
            try {
                reply = http::perform(req);
            } catch (const http::Cancelled&) {
                return cancel;
            } catch (const http::BodyTooLarge&) {
                qCWarning(lcUpdater, "update: the package is larger than its release record says — not installing");
                return bad;
            }
            const std::optional<QString> location = reply.header(QStringLiteral("location"));
            if (!is_redirect(reply.status) || !location) break;
            const QUrl next = QUrl(req.url).resolved(QUrl(*location));
            if (hops >= MAX_REDIRECTS) {
                qCWarning(lcUpdater, "update: more than %d redirects — not downloading", MAX_REDIRECTS);
                return bad;
            }
            if (!secure(next) || !hosts.contains(next.host().toLower())) {
                qCWarning(lcUpdater, "update: a redirect to %s was refused — not downloading", qUtf8Printable(shown(next)));
                return bad;
            }
            qCInfo(lcUpdater, "update: redirected to %s", qUtf8Printable(shown(next)));
            req.url = next.toString(QUrl::FullyEncoded);
            if (cancelled()) return cancel;
        }
        reply.raise_for_status(QStringLiteral("/v1/download/"));
        if (buffer.size() % CHUNK) tell();
        if (cancelled()) return cancel;
        if (!signature_ok(rel, buffer)) return bad;
        if (cancelled()) return cancel;
        const QString path = UPDATES() + QLatin1Char('/') + installer_name(version);
        atomic_file::write(path, buffer);
        return {path, {}};
    } catch (const std::exception& e) {
        qCInfo(lcUpdater, "update download failed: %s", e.what());
        return {{}, QStringLiteral("net")};
    }
}

double epoch_now() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

void _mark_updated(const QString& version, const EpochClock& now) {
    try {
        Json mark = Json::object();
        mark["to"] = version.toStdString();
        mark["at"] = now();
        atomic_file::write(MARK(), json_text::line(mark, true));
    } catch (const std::exception& e) {
        qCInfo(lcUpdater, "update mark not written: %s", e.what());
    }
}

std::optional<QString> just_updated(const QString& current_version, const EpochClock& now) {
    QFile f(MARK());
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = f.readAll();
    f.close();
    Json mark;
    try {
        mark = Json::parse(text.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Deleted before it is judged: a mark is used at most once, and one that cannot be deleted
    // is never honoured.
    if (!QFile::remove(MARK())) return std::nullopt;
    if (!mark.is_object()) return std::nullopt;
    double at = 0;
    if (const auto it = mark.find("at"); it != mark.end()) {
        if (it->is_number()) at = it->get<double>();
        else if (it->is_boolean()) at = it->get<bool>() ? 1 : 0;
        else if (it->is_string()) at = QString::fromStdString(it->get<std::string>()).trimmed().toDouble();
    }
    if (now() - at > FRESH_SECONDS) return std::nullopt;
    const auto to = mark.find("to");
    if (to == mark.end() || !to->is_string()) return std::nullopt;
    const QString version = QString::fromStdString(to->get<std::string>());
    if (version.isEmpty() || version == current_version) return current_version;
    return std::nullopt;
}

}  // namespace quarlo::updater
