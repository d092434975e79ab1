// libsecret first: its GLib headers name struct members "signals", which Qt's keywords would
// turn into something else.
#include <libsecret/secret.h>

#include "os/x11/secret_protector.h"

#include "util/log.h"

#include <QDir>
#include <QFileInfo>

namespace {
QUARLO_LOGGER(lcWinutilSecret, "quarlo.winutil")
}

namespace quarlo {
namespace {

// One item per setting, told apart by the settings folder it belongs to.
const SecretSchema* schema() {
    static const SecretSchema s = {"org.djsorvane.Setting",
                                   SECRET_SCHEMA_NONE,
                                   {{"scope", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {"setting", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                    {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

struct Error {
    GError* e = nullptr;
    ~Error() {
        if (e) g_error_free(e);
    }
    QString text() const { return e ? QString::fromUtf8(e->message) : QStringLiteral("no answer"); }
};

// A session bus this process may use without starting one: GLib would otherwise launch a bus
// of its own for a process that has none.
bool session_bus_known() {
    if (!qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

SecretServiceProtector::SecretServiceProtector(QString scope, bool service) : scope_(std::move(scope)), service_(service) {}

bool SecretServiceProtector::available() {
    if (!session_bus_known()) return false;
    Error err;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.e);
    if (s) g_object_unref(s);
    return s && !err.e;
}

std::shared_ptr<SecretServiceProtector> SecretServiceProtector::make(const QString& scope) {
    const bool service = available();
    if (!service)
        qCWarning(lcWinutilSecret, "no secret store on this desktop: credentials in settings.json are only obfuscated");
    return std::make_shared<SecretServiceProtector>(scope, service);
}

QString SecretServiceProtector::protect(const QString& clear) { return fallback_.protect(clear); }

bool SecretServiceProtector::is_protected(const QString& stored) const {
    return stored.startsWith(QLatin1String(PREFIX)) || fallback_.is_protected(stored);
}

std::optional<QString> SecretServiceProtector::unprotect(const QString& stored) {
    if (fallback_.is_protected(stored)) return fallback_.unprotect(stored);
    if (!stored.startsWith(QLatin1String(PREFIX)) || !service_) return std::nullopt;
    const std::string key = stored.mid(qsizetype(qstrlen(PREFIX))).toStdString();
    std::lock_guard hold(lock_);
    Error err;
    gchar* value = secret_password_lookup_sync(schema(), nullptr, &err.e, "scope", scope_.toUtf8().constData(), "setting",
                                               key.c_str(), nullptr);
    if (!value) {
        qCWarning(lcWinutilSecret, "the secret store has no %s (%s)", key.c_str(), qUtf8Printable(err.text()));
        return std::nullopt;
    }
    const QString clear = QString::fromUtf8(value);
    secret_password_free(value);
    known_[key] = clear;
    return clear;
}

QString SecretServiceProtector::protect_setting(std::string_view key, const QString& clear) {
    if (!service_) return fallback_.protect(clear);
    const std::string name(key);
    const QString stored = QLatin1String(PREFIX) + QString::fromStdString(name);
    std::lock_guard hold(lock_);
    // Every save writes every credential; the store is asked only when one changed, and a value
    // it refused is not offered again in this run (a save comes with every move of a window).
    if (const auto it = known_.find(name); it != known_.end() && it->second == clear) return stored;
    if (const auto it = refused_.find(name); it != refused_.end() && it->second == clear) return fallback_.protect(clear);
    Error err;
    const QByteArray label = "DJ Sorvane: " + QByteArray::fromStdString(name);
    const bool ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(), clear.toUtf8().constData(),
                                               nullptr, &err.e, "scope", scope_.toUtf8().constData(), "setting", name.c_str(),
                                               nullptr);
    if (!ok) {
        qCWarning(lcWinutilSecret, "the secret store refused %s (%s): it is only obfuscated in settings.json", name.c_str(),
                  qUtf8Printable(err.text()));
        known_.erase(name);
        refused_[name] = clear;
        return fallback_.protect(clear);
    }
    known_[name] = clear;
    refused_.erase(name);
    return stored;
}

void SecretServiceProtector::forget(std::string_view key) {
    if (!service_) return;
    const std::string name(key);
    std::lock_guard hold(lock_);
    if (const auto it = known_.find(name); it != known_.end() && it->second.isEmpty()) return;
    Error err;
    secret_password_clear_sync(schema(), nullptr, &err.e, "scope", scope_.toUtf8().constData(), "setting", name.c_str(), nullptr);
    // Asked once per run: a store that cannot be reached now is not asked again at every save.
    if (err.e) qCWarning(lcWinutilSecret, "the secret store may still hold %s (%s)", name.c_str(), qUtf8Printable(err.text()));
    known_[name] = QString();
}

}  // namespace quarlo
