#pragma once
// Reading the services' JSON answers the forgiving way: a member that is missing, null, or asked
// of something that is no object reads as null, so a field the service left out gives an empty
// value instead of a failure.
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>

namespace quarlo::online {

using Json = nlohmann::json;

// The member `name` of an object; null for a missing member or a non-object.
const Json& at(const Json& obj, const char* name);
// A list: the array itself, or an empty one for anything else.
const Json& list(const Json& v);
// Text of a value: strings as they are, numbers in decimal, null as empty, anything else as JSON.
QString text(const Json& v);
// An integer: integer numbers as they are, other numbers truncated, anything else `fallback`.
std::int64_t integer(const Json& v, std::int64_t fallback = 0);
// Whether a value counts as given: not null, false, 0, an empty text, list or object.
bool truthy(const Json& v);

}  // namespace quarlo::online
