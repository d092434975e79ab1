#include "hebrew/store.h"

#include "core/folders.h"
#include "hebrew/errors.h"
#include "library/track.h"
#include "util/atomic_file.h"

#include <QDir>
#include <QFile>
#include <string>

namespace quarlo::hebtag {

std::mutex _lock;

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// Strings as Python's json module writes them with non-ASCII kept: only the quote, the
// backslash and the control characters are escaped.
void append_string(QByteArray& out, const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void append_value(QByteArray& out, const Json& v) {
    static const char* const EOL = "\r\n";
    if (v.is_object()) {
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : v.items()) {
            out += first ? EOL : ",\r\n";
            first = false;
            append_string(out, key);
            out += ": ";
            append_value(out, member);
        }
        out += EOL;
        out += '}';
    } else if (v.is_array()) {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json& element : v) {
            out += first ? EOL : ",\r\n";
            first = false;
            append_value(out, element);
        }
        out += EOL;
        out += ']';
    } else if (v.is_string()) {
        append_string(out, v.get_ref<const std::string&>());
    } else {
        out += QByteArray::fromStdString(v.dump());
    }
}

QStringList strings_of(const Json& array) {
    QStringList out;
    for (const Json& e : array)
        if (e.is_string()) out << QString::fromStdString(e.get<std::string>());
    return out;
}

struct Published {
    std::mutex mutex;  // held only to load once and to swap or copy the pointer
    bool loaded = false;
    std::shared_ptr<const RegistryMap> map;
};

Published& published() {
    static Published p;
    return p;
}

}  // namespace

QString _key(const QString& path) { return library::path_key(path); }

QString _data(const QString& name) { return QDir(folders::data_dir()).filePath(name); }
QString _reg_path() { return _data(QStringLiteral("hebrew_reversed.json")); }
QString _pending_path() { return _data(QStringLiteral("hebrew_traktor_pending.json")); }

Json _load_json(const QString& path, Json fallback) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fallback;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) return fallback;
    Json value = Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (value.is_discarded()) return fallback;
    return value;
}

QByteArray _json_text(const Json& data) {
    QByteArray out;
    append_value(out, data);
    return out;
}

void _save_json(const QString& path, const Json& data) {
    try {
        // One try: a store file held by another program is an error for the caller, not a wait.
        atomic_file::write(path, _json_text(data), atomic_file::Options{.tries = 1});
    } catch (const atomic_file::WriteError& e) {
        throw FileError(QString::fromStdString(e.what()));
    }
}

RegistryMap _registry_from_json(const Json& value) {
    RegistryMap map;
    if (value.is_object()) {
        map.reserve(value.size());
        for (const auto& [key, entry] : value.items()) {
            // A list records the texts written; anything else counts as an entry of the older
            // form, reversed by this program with its texts not recorded.
            map.insert_or_assign(QString::fromStdString(key), entry.is_array() ? Written(strings_of(entry)) : Written());
        }
    } else if (value.is_array()) {
        for (const Json& key : value)
            if (key.is_string()) map.insert_or_assign(QString::fromStdString(key.get<std::string>()), Written());
    }
    return map;
}

Json _registry_to_json(const RegistryMap& map) {
    Json out = Json::object();
    for (const auto& [key, written] : map) {
        if (!written) {
            out[utf8(key)] = nullptr;
            continue;
        }
        Json texts = Json::array();
        for (const QString& t : *written) texts.push_back(utf8(t));
        out[utf8(key)] = std::move(texts);
    }
    return out;
}

std::shared_ptr<const RegistryMap> _registry() {
    Published& p = published();
    std::lock_guard hold(p.mutex);
    if (!p.loaded) {
        p.map = std::make_shared<const RegistryMap>(_registry_from_json(_load_json(_reg_path(), Json::object())));
        p.loaded = true;
    }
    return p.map;
}

void _publish_registry(std::shared_ptr<const RegistryMap> map) {
    Published& p = published();
    std::shared_ptr<const RegistryMap> old;
    std::lock_guard hold(p.mutex);
    old = std::exchange(p.map, std::move(map));
    p.loaded = true;
}

void _save_registry(const RegistryMap& map) { _save_json(_reg_path(), _registry_to_json(map)); }

void _reset_registry_cache() {
    Published& p = published();
    std::lock_guard hold(p.mutex);
    p.map.reset();
    p.loaded = false;
}

Json _load_queue() {
    Json queue = _load_json(_pending_path(), Json::object());
    return queue.is_object() ? queue : Json::object();
}

void queue_for_traktor(const QString& path, const TagMap& names) {
    std::lock_guard hold(_lock);
    Json queue = _load_queue();
    queue[utf8(_key(path))] = Json{{"path", utf8(path)},
                                   {"title", utf8(names.title)},
                                   {"artist", utf8(names.artist)},
                                   {"album", utf8(names.album)}};
    _save_json(_pending_path(), queue);
}

int pending_count() { return int(_load_queue().size()); }

}  // namespace quarlo::hebtag
