#pragma once
// Protection of the credentials kept in settings.json. On Windows the platform's per-user data
// protection does it; on a Linux desktop the desktop's secret store keeps the values and the file
// only names them; where no such service is available the store uses an obfuscation that only
// keeps the values from being read at a glance. It is NOT encryption, and it says so in its name.
#include <QString>
#include <memory>
#include <optional>
#include <string_view>

namespace quarlo {

class Protector {
public:
    virtual ~Protector() = default;
    // The stored form of a clear value.
    virtual QString protect(const QString& clear) = 0;
    // True when `stored` is in this protector's stored form.
    virtual bool is_protected(const QString& stored) const = 0;
    // The clear value of a stored form; none when it cannot be read back.
    virtual std::optional<QString> unprotect(const QString& stored) = 0;
    // The stored form of the clear value of the setting `key`. A protector that keeps the value
    // itself elsewhere keeps it under the key; the others protect it as protect() does.
    virtual QString protect_setting(std::string_view key, const QString& clear) {
        (void)key;
        return protect(clear);
    }
    // The setting `key` holds no credential any more: whatever was kept for it elsewhere goes.
    virtual void forget(std::string_view key) { (void)key; }
};

class NotSecureObfuscation : public Protector {
public:
    QString protect(const QString& clear) override;
    bool is_protected(const QString& stored) const override;
    std::optional<QString> unprotect(const QString& stored) override;
    static constexpr const char* PREFIX = "obf1:";
};

// True when `stored` has the form of a value protected by any protector of this program
// ("obf1:", "dpapi1:", "secret1:"), so that it is never taken for a clear credential.
bool has_stored_form(const QString& stored);

// The protector the settings store uses unless a platform one was installed.
std::shared_ptr<Protector> default_protector();
void install_protector(std::shared_ptr<Protector> p);

}  // namespace quarlo
