#include "util/json_text.h"

#include <string>

namespace quarlo::json_text {
namespace {

void write(std::string& out, const nlohmann::ordered_json& v, bool ascii) {
    if (v.is_object()) {
        out += '{';
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            out += nlohmann::ordered_json(it.key()).dump(-1, ' ', ascii);
            out += ": ";
            write(out, it.value(), ascii);
        }
        out += '}';
    } else if (v.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            write(out, item, ascii);
        }
        out += ']';
    } else {
        out += v.dump(-1, ' ', ascii);
    }
}

}  // namespace

QByteArray line(const nlohmann::ordered_json& value, bool ascii) {
    std::string out;
    write(out, value, ascii);
    return QByteArray::fromStdString(out);
}

}  // namespace quarlo::json_text
