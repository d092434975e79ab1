#include "online/json_read.h"

#include <algorithm>
#include <cstdint>

namespace quarlo::online {
namespace {
const Json NONE;
const Json EMPTY_LIST = Json::array();
}  // namespace

const Json& at(const Json& obj, const char* name) {
    if (!obj.is_object()) return NONE;
    const auto it = obj.find(name);
    return it == obj.end() ? NONE : *it;
}

const Json& list(const Json& v) { return v.is_array() ? v : EMPTY_LIST; }

QString text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return {};
    return QString::fromStdString(v.dump());
}

std::int64_t integer(const Json& v, std::int64_t fallback) {
    if (v.is_number_unsigned()) return std::int64_t(std::min<std::uint64_t>(v.get<std::uint64_t>(), INT64_MAX));
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d != d || d > 9.2e18 || d < -9.2e18) return fallback;
        return std::int64_t(d);
    }
    return fallback;
}

bool truthy(const Json& v) {
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string() || v.is_array() || v.is_object()) return !v.empty() && !(v.is_string() && v.get<std::string>().empty());
    return true;
}

}  // namespace quarlo::online
