#include "hebrew/store.h"

#include "core/folders.h"
#include "hebrew/errors.h"
#include "hebrew/json_top.h"
#include "library/track.h"
#include "util/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <string>

namespace quarlo::hebtag {

std::mutex _lock;

namespace {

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

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QString text_of(const nlohmann::json& v, const char* member) {
    if (!v.is_object()) return {};
    const auto it = v.find(member);
    return it != v.end() && it->is_string() ? qstr(it->get_ref<const std::string&>()) : QString();
}

QByteArray read_all(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = f.readAll();
    return f.error() == QFileDevice::NoError ? bytes : QByteArray();
}

// Writes the members of an object, one a line, each written by `member(out, value)`.
template <class Map, class Member>
QByteArray object_text(const Map& map, Member member) {
    if (map.empty()) return QByteArrayLiteral("{}");
    QByteArray out("{");
    out.reserve(qsizetype(map.size()) * 160);
    bool first = true;
    for (const auto& [key, value] : map) {
        out += first ? "\r\n" : ",\r\n";
        first = false;
        append_string(out, key.toStdString());
        out += ": ";
        member(out, value);
    }
    out += "\r\n}";
    return out;
}

void save_text(const QString& path, const QByteArray& text) {
    try {
        // One try: a store file held by another program is an error for the caller, not a wait.
        atomic_file::write(path, text, atomic_file::Options{.tries = 1});
    } catch (const atomic_file::WriteError& e) {
        throw FileError(QString::fromStdString(e.what()));
    }
}

// Reads a registry file straight into the map, without a document in between: a library-wide
// run leaves tens of thousands of entries, read at every start.
class RegistryReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    RegistryMap map;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return false; }
    bool string(string_t& v) override {
        if (depth_ == 1 && top_ == Top::Array) {
            map.insert_or_assign(qstr(v), Written());
        } else if (depth_ == 1 && top_ == Top::Object) {
            entry_done(Written());
        } else if (depth_ == 2 && in_list_) {
            texts_ << qstr(v);
        }
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) key_ = qstr(k);
        return true;
    }
    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        map = {};
        return false;
    }

private:
    enum class Top { None, Object, Array, Other };

    bool scalar() {
        if (depth_ == 0) top_ = Top::Other;
        else if (depth_ == 1 && top_ == Top::Object) entry_done(Written());
        return true;
    }
    // A list records the texts written; any other value counts as an entry of the older form,
    // reversed by this program with its texts not recorded.
    bool open(bool array) {
        if (depth_ == 0) {
            top_ = array ? Top::Array : Top::Object;
        } else if (depth_ == 1 && top_ == Top::Object) {
            in_list_ = array;
            texts_.clear();
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ == 1 && top_ == Top::Object) {
            entry_done(in_list_ ? Written(texts_) : Written());
            in_list_ = false;
        }
        return true;
    }
    void entry_done(Written written) { map.insert_or_assign(key_, std::move(written)); }

    Top top_ = Top::None;
    int depth_ = 0;
    bool in_list_ = false;
    QString key_;
    QStringList texts_;
};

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

QString _free_path(const QString& dir, const QString& stem, const QString& ext) {
    QString path = QDir(dir).filePath(stem + ext);
    for (int n = 2; QFileInfo::exists(path); ++n) path = QDir(dir).filePath(QStringLiteral("%1 (%2)%3").arg(stem).arg(n).arg(ext));
    return path;
}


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

void _save_json(const QString& path, const Json& data) { save_text(path, _json_text(data)); }

RegistryMap _registry_from_text(const QByteArray& bytes) {
    RegistryReader reader;
    if (!nlohmann::json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader)) return {};
    return std::move(reader.map);
}

QByteArray _registry_text(const RegistryMap& map) {
    return object_text(map, [](QByteArray& out, const Written& written) {
        if (!written) {
            out += "null";
            return;
        }
        if (written->isEmpty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const QString& t : *written) {
            out += first ? "\r\n" : ",\r\n";
            first = false;
            append_string(out, t.toStdString());
        }
        out += "\r\n]";
    });
}

std::shared_ptr<const RegistryMap> _registry() {
    Published& p = published();
    std::lock_guard hold(p.mutex);
    if (!p.loaded) {
        p.map = std::make_shared<const RegistryMap>(_registry_from_text(read_all(_reg_path())));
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

void _save_registry(const RegistryMap& map) { save_text(_reg_path(), _registry_text(map)); }

void _reset_registry_cache() {
    Published& p = published();
    std::lock_guard hold(p.mutex);
    p.map.reset();
    p.loaded = false;
}

QueueMap _queue_from_text(const QByteArray& bytes) {
    QueueMap queue;
    const JsonTop top = read_json_top(bytes);
    if (top.kind != JsonTop::Kind::Object) return queue;
    queue.reserve(top.members.size());
    for (const auto& [key, v] : top.members)
        queue.insert_or_assign(qstr(key), {text_of(v, "path"), text_of(v, "title"), text_of(v, "artist"), text_of(v, "album")});
    return queue;
}

QByteArray _queue_text(const QueueMap& queue) {
    return object_text(queue, [](QByteArray& out, const QueueEntry& e) {
        out += "{\r\n\"path\": ";
        append_string(out, e.path.toStdString());
        out += ",\r\n\"title\": ";
        append_string(out, e.title.toStdString());
        out += ",\r\n\"artist\": ";
        append_string(out, e.artist.toStdString());
        out += ",\r\n\"album\": ";
        append_string(out, e.album.toStdString());
        out += "\r\n}";
    });
}

QueueMap _load_queue() { return _queue_from_text(read_all(_pending_path())); }

void _save_queue(const QueueMap& queue) { save_text(_pending_path(), _queue_text(queue)); }

void queue_for_traktor(const QString& path, const TagMap& names) {
    std::lock_guard hold(_lock);
    QueueMap queue = _load_queue();
    queue.insert_or_assign(_key(path), {path, names.title, names.artist, names.album});
    _save_queue(queue);
}

int pending_count() { return int(_load_queue().size()); }

void ListChanges::set(const QString& key, const TagMap& t) {
    registry_drop.remove(key);
    registry_set.insert(key, QStringList{t.title, t.artist, t.album});
}

void ListChanges::drop(const QString& key) {
    registry_set.remove(key);
    registry_drop.insert(key);
}

void ListChanges::save(bool with_queue) const {
    std::lock_guard hold(_lock);
    auto next = std::make_shared<RegistryMap>(
        _without(*_registry(), [&](const QString& key, const Written&) { return registry_drop.contains(key); }));
    for (auto it = registry_set.constBegin(); it != registry_set.constEnd(); ++it) next->insert_or_assign(it.key(), it.value());
    _publish_registry(next);
    _save_registry(*next);
    if (!with_queue) return;
    QueueMap now = _load_queue();
    for (const auto& [key, entry] : queue) now.insert_or_assign(key, entry);
    _save_queue(now);
}

}  // namespace quarlo::hebtag
