/*
 * Hashes data, checks signatures and decodes base64 in calls that share no state. Failure comes
 * back as an empty string, false or none, so callers have to test the result.
 */
#include "util/crypto.h"

#include <memory>
#include <openssl/evp.h>

namespace quarlo::crypto {

QString sha256_hex(const QByteArray& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &len, EVP_sha256(), nullptr) != 1) return {};
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(digest), int(len)).toHex());
}

bool ed25519_verify(const QByteArray& public_key, const QByteArray& signature, const QByteArray& message) {
    if (public_key.size() != 32 || signature.size() != 64) return false;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(public_key.constData()),
                                    size_t(public_key.size())),
        EVP_PKEY_free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL takes the
    // message in one call, not in updates.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    // Compared with 1 because errors may come back negative, which would count as true.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.constData()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
}

std::optional<QByteArray> base64_strict(const QByteArray& text) {
    // Without the abort flag Qt skips characters outside the alphabet. Empty text decodes to an
    // empty array, not to none.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) return std::nullopt;
    return *result;
}

}  // namespace quarlo::crypto
