#include "util/errors.h"

#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace quarlo::errors {
namespace {

QString demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : mangled);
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
        const std::type_info* t = abi::__cxa_current_exception_type();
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
