#pragma once
// The few cryptographic checks the program makes, all through OpenSSL: no hand-written crypto.
#include <QByteArray>
#include <QString>
#include <optional>

namespace quarlo::crypto {

// SHA-256 of `data` as 64 lower-case hexadecimal digits.
QString sha256_hex(const QByteArray& data);

// True when `signature` is a valid Ed25519 signature (RFC 8032) of `message` under the raw
// 32-byte public key. A key or signature of the wrong length is simply not valid.
bool ed25519_verify(const QByteArray& public_key, const QByteArray& signature, const QByteArray& message);

// Standard base64 decoded strictly: none for any character outside the alphabet or bad padding.
std::optional<QByteArray> base64_strict(const QByteArray& text);

}  // namespace quarlo::crypto
