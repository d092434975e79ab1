#include "util/errors.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#endif
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quarlo::errors {
namespace {

// GCC and Clang name types the Itanium way ("St13runtime_error"); MSVC's names are readable as
// they come ("class std::runtime_error").
QString demangle(const char* mangled) {
#if defined(__GNUC__)
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
#else
    return QString::fromUtf8(mangled);
#endif
}

// The type of what is being caught by a catch (...): only the Itanium runtime can tell.
const std::type_info* current_exception_type() {
#if defined(__GNUC__)
    return abi::__cxa_current_exception_type();
#else
    return nullptr;
#endif
}

struct Parts {
    QString type;
    QString message;
};

Parts parts(std::exception_ptr e) {
    if (!e) return {QStringLiteral("unknown"), {}};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return {demangle(typeid(ex).name()), QString::fromUtf8(ex.what())};
    } catch (...) {
        const std::type_info* t = current_exception_type();
        return {t ? demangle(t->name()) : QStringLiteral("unknown"), {}};
    }
}

}  // namespace

QString type_name(std::exception_ptr e) {
    try {
        return parts(e).type;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString describe(std::exception_ptr e) {
    try {
        Parts p = parts(e);
        return p.message.isEmpty() ? p.type : p.type + QStringLiteral(": ") + p.message;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

}  // namespace quarlo::errors
