#include "os/win32/win32_protector.h"

#include "os/win32/win32_layer.h"

#include <QByteArray>
#include <stdexcept>

namespace quarlo {

QString Win32Protector::protect(const QString& clear) {
    const QByteArray utf8 = clear.toUtf8();
    const auto sealed = win32::protect(std::vector<std::uint8_t>(utf8.begin(), utf8.end()));
    if (!sealed) throw std::runtime_error("the system's data protection refused a credential");
    const QByteArray bytes(reinterpret_cast<const char*>(sealed->data()), static_cast<qsizetype>(sealed->size()));
    return QLatin1String(PREFIX) + QString::fromLatin1(bytes.toBase64());
}

bool Win32Protector::is_protected(const QString& stored) const { return stored.startsWith(QLatin1String(PREFIX)); }

std::optional<QString> Win32Protector::unprotect(const QString& stored) {
    if (!is_protected(stored)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(static_cast<qsizetype>(qstrlen(PREFIX))).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const auto clear = win32::unprotect(std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end()));
    if (!clear) return std::nullopt;
    return QString::fromUtf8(reinterpret_cast<const char*>(clear->data()), static_cast<qsizetype>(clear->size()));
}

}  // namespace quarlo
