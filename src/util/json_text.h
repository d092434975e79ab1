#pragma once
// JSON text in the compact one-line form some of the program's files use: ", " between items and
// ": " after a key (the separators of Python's json module), keys in the order they were set.
#include <QByteArray>
#include <nlohmann/json.hpp>

namespace quarlo::json_text {

// One line without a line end. `ascii` writes every character outside ASCII as a \u escape
// (two escapes, a surrogate pair, beyond U+FFFF); otherwise UTF-8 as it is.
QByteArray line(const nlohmann::ordered_json& value, bool ascii = false);

}  // namespace quarlo::json_text
