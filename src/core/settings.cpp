#include "core/settings.h"

#include "core/protector.h"
#include "core/folders.h"
#include "util/json_parse.h"
#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>

namespace quarlo {

QString Settings::default_path() {
    return folders::settings_dir() + QStringLiteral("/settings.json");
}

bool Settings::truthy(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<long long>() != 0;
    case Json::value_t::number_unsigned: return v.get<unsigned long long>() != 0;
    case Json::value_t::number_float: return v.get<double>() != 0.0;
    case Json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !v.empty();
    default: return false;
    }
}

Settings::Settings(QString path, std::shared_ptr<Protector> protector, atomic_file::Options save_options)
    : path_(std::move(path)), protector_(protector ? std::move(protector) : default_protector()),
      save_options_(std::move(save_options)) {
    save_options_.private_file = true;
    data_.store(std::make_shared<const Json>(DEFAULTS()));
    const std::optional<Json> d = _read(path_);
    if (!d && QFileInfo::exists(path_)) {
        const std::optional<Json> b = _read(backup_path());
        qCCritical(lcQuarlo, "settings file damaged; backup %s", b ? "used" : "missing");
        if (b) {
            merge(*b);
            _save(path_);
        }
    } else if (d) {
        merge(*d);
        _save(backup_path());
    } else if (const std::optional<Json> b = _read(backup_path())) {
        // The file is gone but a good backup is there: take it, rather than letting the next
        // start overwrite the backup with defaults and lose the user's settings.
        qCInfo(lcQuarlo, "settings file missing; backup used");
        merge(*b);
        _save(path_);
    }
}

Settings::Json Settings::decode_credentials(Json d) {
    for (auto it = d.begin(); it != d.end(); ++it) {
        if (!is_credential(it.key()) || !it.value().is_string()) continue;
        const QString stored = QString::fromStdString(it.value().get<std::string>());
        if (!has_stored_form(stored) && !protector_->is_protected(stored)) continue;  // an older copy's clear value
        // The obfuscation reads anywhere, so a file written where no better protection was at
        // hand moves to the better one with its next save; another protector's form that this
        // one cannot read stays as it is (see unreadable_).
        NotSecureObfuscation obfuscation;
        const std::optional<QString> clear = protector_->is_protected(stored) || !obfuscation.is_protected(stored)
                                                 ? protector_->unprotect(stored)
                                                 : obfuscation.unprotect(stored);
        if (!clear) {
            qCWarning(lcQuarlo, "settings: a protected value of %s cannot be read here", it.key().c_str());
            unreadable_[it.key()] = stored.toStdString();
        } else {
            unreadable_.erase(it.key());
        }
        it.value() = clear ? clear->toStdString() : std::string();
    }
    return d;
}

void Settings::merge(const Json& from) {
    Json d = *data_.load();
    for (auto it = from.begin(); it != from.end(); ++it) d[it.key()] = it.value();
    data_.store(std::make_shared<const Json>(decode_credentials(std::move(d))));
}

std::optional<Settings::Json> Settings::_read(const QString& path) {
    try {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
        const QByteArray bytes = f.readAll();
        Json j = json_parse::bounded_or_discarded<Json>(bytes.constBegin(), bytes.constEnd(), MAX_DEPTH);
        if (j.is_discarded() || !j.is_object() || j.empty()) return std::nullopt;
        return j;
    } catch (...) {
        return std::nullopt;
    }
}

bool Settings::_save(const QString& path) {
    std::lock_guard lock(lock_);
    try {
        Json out = *data_.load();
        for (auto it = out.begin(); it != out.end(); ++it) {
            if (!is_credential(it.key()) || !it.value().is_string()) continue;
            const std::string& clear = it.value().get_ref<const std::string&>();
            if (!clear.empty()) {
                it.value() = protector_->protect_setting(it.key(), QString::fromStdString(clear)).toStdString();
            } else if (const auto kept = unreadable_.find(it.key()); kept != unreadable_.end()) {
                it.value() = kept->second;
            } else {
                protector_->forget(it.key());
            }
        }
        const std::string text = out.dump(2, ' ', true);
        atomic_file::write(path, QByteArray::fromStdString(text), save_options_);
        return true;
    } catch (const atomic_file::WriteError& e) {
        if (e.held) {
            qCCritical(lcQuarlo, "settings not saved: the file is held by another program");
            return false;
        }
        log::error_current(lcQuarlo(), QStringLiteral("settings not saved"));
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("settings not saved"));
    }
    return false;
}

Settings::Json Settings::value(std::string_view key) const {
    const std::shared_ptr<const Json> d = data_.load();
    if (auto it = d->find(key); it != d->end()) return *it;
    if (auto it = DEFAULTS().find(key); it != DEFAULTS().end()) return *it;
    return Json();
}

bool Settings::set(std::string_view key, Json v) {
    std::lock_guard lock(lock_);
    if (const auto kept = unreadable_.find(key); kept != unreadable_.end()) unreadable_.erase(kept);
    Json d = *data_.load();
    d[std::string(key)] = std::move(v);
    data_.store(std::make_shared<const Json>(std::move(d)));
    if (_save(path_)) return true;
    note_save_failure();
    return false;
}

void Settings::on_save_failure(std::function<void()> tell) {
    std::function<void()> now;
    {
        std::lock_guard lock(tell_lock_);
        tell_failure_ = std::move(tell);
        if (save_failed_.load() && !failure_told_ && tell_failure_) {
            failure_told_ = true;
            now = tell_failure_;
        }
    }
    if (now) now();
}

void Settings::note_save_failure() {
    save_failed_.store(true);
    std::function<void()> tell;
    {
        std::lock_guard lock(tell_lock_);
        if (failure_told_ || !tell_failure_) return;
        failure_told_ = true;
        tell = tell_failure_;
    }
    tell();
}

Settings::Json Settings::snapshot() const { return *data_.load(); }

bool Settings::flag(std::string_view key) const { return truthy(value(key)); }

QString Settings::text(std::string_view key) const {
    const Json v = value(key);
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    const auto def = DEFAULTS().find(key);
    if (def != DEFAULTS().end() && def->is_string()) return QString::fromStdString(def->get<std::string>());
    return {};
}

double Settings::number(std::string_view key, double fallback) const {
    const Json v = value(key);
    if (v.is_number()) return v.get<double>();
    const auto def = DEFAULTS().find(key);
    if (def != DEFAULTS().end() && def->is_number()) return def->get<double>();
    return fallback;
}

long long Settings::integer(std::string_view key, long long fallback) const {
    const Json v = value(key);
    // A number beyond the range of long long counts as absent: converting it is undefined.
    if (v.is_number_unsigned()) {
        if (v.get<unsigned long long>() <= static_cast<unsigned long long>(LLONG_MAX)) return v.get<long long>();
    } else if (v.is_number_integer()) {
        return v.get<long long>();
    } else if (v.is_number_float()) {
        const double d = v.get<double>();
        // 2^63 is exact in a double; the lowest long long is -2^63 itself.
        if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) return static_cast<long long>(d);
    }
    const auto def = DEFAULTS().find(key);
    if (def != DEFAULTS().end() && def->is_number_integer()) return def->get<long long>();
    return fallback;
}

}  // namespace quarlo
