#include "core/protector.h"

#include <QByteArray>
#include <mutex>

namespace quarlo {
namespace {

// A fixed mask: anyone with this source can undo it, which is why the class is named as it is.
constexpr unsigned char kMask[16] = {0x5a, 0x13, 0xc7, 0x2e, 0x91, 0x44, 0xb8, 0x0d,
                                     0x76, 0xe3, 0x29, 0x9f, 0x3c, 0xa1, 0x68, 0xf5};

QByteArray mask(QByteArray bytes) {
    for (qsizetype i = 0; i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ kMask[i % 16]);
    return bytes;
}

std::mutex g_mutex;
std::shared_ptr<Protector> g_installed;

}  // namespace

QString NotSecureObfuscation::protect(const QString& clear) {
    return QLatin1String(PREFIX) + QString::fromLatin1(mask(clear.toUtf8()).toBase64());
}

bool NotSecureObfuscation::is_protected(const QString& stored) const { return stored.startsWith(QLatin1String(PREFIX)); }

std::optional<QString> NotSecureObfuscation::unprotect(const QString& stored) {
    if (!is_protected(stored)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(qsizetype(strlen(PREFIX))).toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QByteArray clear = mask(*decoded);
    QString text = QString::fromUtf8(clear);
    if (text.toUtf8() != clear) return std::nullopt;  // not valid UTF-8: not ours
    return text;
}

bool has_stored_form(const QString& stored) {
    for (const char* prefix : {"obf1:", "dpapi1:", "secret1:"})
        if (stored.startsWith(QLatin1String(prefix))) return true;
    return false;
}

std::shared_ptr<Protector> default_protector() {
    std::lock_guard lock(g_mutex);
    if (!g_installed) g_installed = std::make_shared<NotSecureObfuscation>();
    return g_installed;
}

void install_protector(std::shared_ptr<Protector> p) {
    std::lock_guard lock(g_mutex);
    g_installed = std::move(p);
}

}  // namespace quarlo
