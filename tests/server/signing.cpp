/*
 * Signs release records with a throwaway Ed25519 key and lets the updater accept them for the
 * length of a scope. A record carries the hash and size of the package next to a signature over
 * the updater's own statement of them, so it verifies while a TrustedSigner made from the same
 * Signer is alive.
 */
#include "signing.h"

#include "server/updater.h"
#include "util/crypto.h"

#include <QDir>
#include <openssl/evp.h>
#include <stdexcept>

namespace quarlo::test {

Signer::Signer() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                   EVP_PKEY_CTX_free);
    // A failure here throws before the object exists, so the destructor does not run; key_ is
    // still null unless the last call succeeded.
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key_) != 1)
        throw std::runtime_error("no Ed25519 key pair");
}

Signer::~Signer() { EVP_PKEY_free(key_); }

QByteArray Signer::public_base64() const {
    QByteArray raw(32, '\0');
    size_t len = 32;
    EVP_PKEY_get_raw_public_key(key_, reinterpret_cast<unsigned char*>(raw.data()), &len);
    return raw.toBase64();
}

QByteArray Signer::sign(const QByteArray& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    QByteArray sig(64, '\0');
    size_t len = 64;
    // Ed25519 has no separate digest, hence the null digest argument and one call over the whole
    // message.
    if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_) != 1 ||
        EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len,
                       reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) != 1)
        throw std::runtime_error("signing failed");
    return sig;
}

nlohmann::ordered_json Signer::release(const QString& version, const QByteArray& data) const {
    const QString sha = crypto::sha256_hex(data);
    return {{"version", version.toStdString()},
            {"notes", "fixes"},
            {"url", "https://example.invalid/release"},
            {"sha256", sha.toStdString()},
            {"size", data.size()},
            {"sig", sign(updater::statement(version, sha, data.size())).toBase64().toStdString()}};
}

TrustedSigner::TrustedSigner(const Signer& signer) {
    updater::_set_public_key(signer.public_base64());
    // A package left by an earlier test would spoil checks on the folder's contents.
    QDir(updater::UPDATES()).removeRecursively();
}

TrustedSigner::~TrustedSigner() { updater::_set_public_key({}); }

}  // namespace quarlo::test
