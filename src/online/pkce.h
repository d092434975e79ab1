#pragma once
// Proof Key for Code Exchange (RFC 7636, method S256) for a public client's browser login:
// secure random values and the SHA-256 challenge, in base64url without "=".
#include <QByteArray>
#include <QString>

namespace quarlo::pkce {

// `n` bytes from the system's secure random source; throws when it cannot give them.
QByteArray random_bytes(int n);
QString base64url(const QByteArray& bytes);
// base64url of the SHA-256 of the verifier's ASCII bytes: 43 characters.
QString challenge(const QString& verifier);

struct Login {
    QString verifier;   // 64 random bytes: 86 characters
    QString challenge;  // 43 characters
    QString state;      // 16 random bytes: 22 characters
};
Login make();

}  // namespace quarlo::pkce
