#pragma once
// A release signer of the tests' own: a fresh Ed25519 key pair and the release records it signs.
#include <QByteArray>
#include <QString>
#include <memory>
#include <nlohmann/json.hpp>

typedef struct evp_pkey_st EVP_PKEY;

namespace quarlo::test {

class Signer {
public:
    Signer();
    ~Signer();
    // The public key as the program holds it: base64 of the raw 32 bytes.
    QByteArray public_base64() const;
    QByteArray sign(const QByteArray& message) const;
    // A release record for `data` under `version`, signed over the statement of the real file.
    nlohmann::ordered_json release(const QString& version, const QByteArray& data) const;

private:
    EVP_PKEY* key_ = nullptr;
};

// While it lives, the program trusts `signer`'s key and the updates folder starts empty.
class TrustedSigner {
public:
    explicit TrustedSigner(const Signer& signer);
    ~TrustedSigner();
};

}  // namespace quarlo::test
