#pragma once
// The credentials of settings.json kept in the desktop's secret store (the freedesktop Secret
// Service: GNOME Keyring, KWallet and others), unlocked with the user's login. The file then holds
// only a name for each ("secret1:<key>"); the values never touch the disk in a form anyone can
// read. Without a running service the obfuscation of the file stands in, and says so in the log.
#include "core/protector.h"

#include <QString>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace quarlo {

class SecretServiceProtector : public Protector {
public:
    static constexpr const char* PREFIX = "secret1:";

    // `scope` tells this copy's credentials from those of another profile or user folder (the
    // settings folder). With `service` false nothing is asked of the desktop: values are
    // obfuscated, and names kept in the store read as unreadable (they stay in the file).
    SecretServiceProtector(QString scope, bool service);

    // The protector for this desktop: the secret store when one answers on the session bus, else
    // the stand-in (logged). Never starts a session bus of its own.
    static std::shared_ptr<SecretServiceProtector> make(const QString& scope);
    // Whether a Secret Service answers on the session bus now.
    static bool available();

    bool uses_service() const { return service_; }

    // Without a setting's name a value cannot be kept by name: obfuscated.
    QString protect(const QString& clear) override;
    bool is_protected(const QString& stored) const override;
    std::optional<QString> unprotect(const QString& stored) override;
    // Keeps the value in the store under the setting's name. When the store refuses, the value is
    // obfuscated in the file instead (logged): a save never fails for it, nor keeps it in clear.
    QString protect_setting(std::string_view key, const QString& clear) override;
    void forget(std::string_view key) override;

private:
    QString scope_;
    bool service_;
    NotSecureObfuscation fallback_;
    std::mutex lock_;
    // What the store holds, as far as this run has read or written it; an empty text: nothing.
    std::map<std::string, QString, std::less<>> known_;
    // Values the store refused in this run.
    std::map<std::string, QString, std::less<>> refused_;
};

}  // namespace quarlo
