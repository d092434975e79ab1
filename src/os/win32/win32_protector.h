#pragma once
// The credentials in settings.json sealed by the system's per-user data protection: only the
// same user on the same computer can open them.
#include "core/protector.h"

namespace quarlo {

class Win32Protector : public Protector {
public:
    // Throws std::runtime_error when the system refuses, so that no clear value is ever stored.
    QString protect(const QString& clear) override;
    bool is_protected(const QString& stored) const override;
    std::optional<QString> unprotect(const QString& stored) override;
    static constexpr const char* PREFIX = "dpapi1:";
};

}  // namespace quarlo
