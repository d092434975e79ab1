#pragma once
// Protection of the credentials kept in settings.json. On Windows the platform's per-user data
// protection does it; where no such service is available the store uses an obfuscation that only
// keeps the values from being read at a glance. It is NOT encryption, and it says so in its name.
#include <QString>
#include <memory>
#include <optional>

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
};

class NotSecureObfuscation : public Protector {
public:
    QString protect(const QString& clear) override;
    bool is_protected(const QString& stored) const override;
    std::optional<QString> unprotect(const QString& stored) override;
    static constexpr const char* PREFIX = "obf1:";
};

// The protector the settings store uses unless a platform one was installed.
std::shared_ptr<Protector> default_protector();
void install_protector(std::shared_ptr<Protector> p);

}  // namespace quarlo
