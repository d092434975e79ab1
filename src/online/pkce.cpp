/*
 * Makes the values of one browser login: make() draws random bytes, writes them as base64url text
 * and hashes the verifier into its challenge.
 */
#include "online/pkce.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace quarlo::pkce {

QByteArray random_bytes(int n) {
    QByteArray out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), n) != 1)
        throw std::runtime_error("the secure random source gave no bytes");
    return out;
}

QString base64url(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString challenge(const QString& verifier) {
    const QByteArray ascii = verifier.toLatin1();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // The buffer fits the largest digest OpenSSL has; len comes back as 32 for SHA-256, and only
    // those bytes are encoded.
    if (EVP_Digest(ascii.constData(), size_t(ascii.size()), digest, &len, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 failed");
    return base64url(QByteArray(reinterpret_cast<const char*>(digest), int(len)));
}

Login make() {
    Login l;
    // 86 characters lie within the 43 to 128 that the standard allows for a verifier.
    l.verifier = base64url(random_bytes(64));
    l.challenge = challenge(l.verifier);
    l.state = base64url(random_bytes(16));
    return l;
}

}  // namespace quarlo::pkce
