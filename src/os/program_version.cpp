#include "os/program_version.h"

#include <QFile>
#include <algorithm>
#include <set>

namespace quarlo::winutil {
namespace {

quint32 le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

}  // namespace

std::optional<QVersionNumber> pe_file_version(QByteArrayView data) {
    // The version record is the resource "VS_VERSION_INFO": three 16-bit words, the key in
    // UTF-16, padding to a 32-bit boundary, then the fixed record that starts with 0xFEEF04BD.
    static const QByteArray key = [] {
        QByteArray k;
        for (char c : QByteArrayLiteral("VS_VERSION_INFO")) k.append(c).append('\0');
        return k.append('\0').append('\0');  // the key's own zero character
    }();
    constexpr qsizetype key_offset = 6;       // after wLength, wValueLength and wType
    constexpr qsizetype fixed_offset = 40;    // 6 + 32 bytes of key, rounded up to 4
    constexpr qsizetype fixed_size = 16;      // signature, record version, file version MS, LS
    for (qsizetype at = data.indexOf(key); at >= 0; at = data.indexOf(key, at + 2)) {
        const qsizetype start = at - key_offset;
        if (start < 0 || start + fixed_offset + fixed_size > data.size()) continue;
        const char* fixed = data.data() + start + fixed_offset;
        if (le32(fixed) != 0xFEEF04BDu) continue;
        const quint32 ms = le32(fixed + 8), ls = le32(fixed + 12);
        return QVersionNumber(int(ms >> 16), int(ms & 0xFFFF), int(ls >> 16));
    }
    return std::nullopt;
}

std::optional<QVersionNumber> pe_file_version_of(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0) return std::nullopt;
    // Program files are large; mapping them reads only the pages the search touches.
    if (uchar* p = f.map(0, f.size())) {
        auto v = pe_file_version(QByteArrayView(reinterpret_cast<const char*>(p), f.size()));
        f.unmap(p);
        return v;
    }
    return pe_file_version(f.readAll());
}

bool is_traktor_image(const QString& image) {
    const QString l = image.toLower();
    return l == QStringLiteral("traktor.exe") || l.startsWith(QStringLiteral("traktor pro"));
}

std::optional<QVersionNumber> TraktorVersions::current(const std::vector<Process>& running, const Reader& read) {
    std::vector<qint64> ids;
    for (const Process& p : running)
        if (is_traktor_image(p.image)) ids.push_back(p.pid);

    std::lock_guard guard(lock_);
    for (auto it = seen_.begin(); it != seen_.end();)
        it = std::find(ids.begin(), ids.end(), it->first) == ids.end() ? seen_.erase(it) : std::next(it);
    for (qint64 id : ids)
        if (!seen_.count(id)) seen_[id] = read(id);

    std::set<QVersionNumber> versions;
    for (qint64 id : ids)
        if (const auto& v = seen_[id]) versions.insert(*v);
    if (versions.size() == 1) return *versions.begin();
    return std::nullopt;
}

}  // namespace quarlo::winutil
