#pragma once
// The top level of a JSON file read in one pass, its members in file order. The store's files
// can hold tens of thousands of members: an ordered JSON object finds each key by a linear
// search, which makes reading such a file quadratic; this reader appends members instead and
// leaves lookups to the caller's own index.
#include <QByteArray>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace quarlo::hebtag {

struct JsonTop {
    enum class Kind { Invalid, Object, Array, Other };
    Kind kind = Kind::Invalid;
    std::vector<std::pair<std::string, nlohmann::json>> members;  // of a top-level object
    std::vector<nlohmann::json> elements;                         // of a top-level array
};

// Invalid when the bytes are not UTF-8 JSON.
JsonTop read_json_top(const QByteArray& bytes);

}  // namespace quarlo::hebtag
