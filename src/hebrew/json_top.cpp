/*
 * Parses JSON through nlohmann's SAX callbacks and keeps the outermost object or array as a flat
 * vector. Scalars and nested containers pass through place, which appends to the top level or to
 * the innermost open container. For {"a":{"b":1}} the first open sets the kind, the second adds an
 * empty object under "a" and stacks a pointer to it, and 1 lands there under "b".
 */
#include "hebrew/json_top.h"

namespace quarlo::hebtag {
namespace {

using json = nlohmann::json;

class TopReader final : public nlohmann::json_sax<json> {
public:
    explicit TopReader(JsonTop& top) : top_(top) {}

    bool null() override { return value(json(nullptr)); }
    bool boolean(bool v) override { return value(json(v)); }
    bool number_integer(number_integer_t v) override { return value(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return value(json(v)); }
    bool string(string_t& v) override { return value(json(std::move(v))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(json::object(), JsonTop::Kind::Object); }
    bool start_array(std::size_t) override { return open(json::array(), JsonTop::Kind::Array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        keys_.back() = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Where the next value goes: a new member or element of the top level, or into the
    // innermost open container.
    json* place(json v) {
        // The top-level container is never stacked, so an empty stack means depth 1, whose key is
        // keys_.front().
        if (stack_.empty()) {
            if (top_.kind == JsonTop::Kind::Object) return &top_.members.emplace_back(keys_.front(), std::move(v)).second;
            return &top_.elements.emplace_back(std::move(v));
        }
        json& inner = *stack_.back();
        if (inner.is_array()) {
            inner.push_back(std::move(v));
            return &inner.back();
        }
        // A repeated key replaces the earlier value here, while at the top level both members are
        // kept.
        return &(inner[keys_.back()] = std::move(v));
    }

    bool value(json v) {
        if (depth_ == 0) {
            top_.kind = JsonTop::Kind::Other;
            return true;
        }
        place(std::move(v));
        return true;
    }

    bool open(json empty, JsonTop::Kind kind) {
        if (depth_ == 0) {
            top_.kind = kind;
        } else {
            // The pointer stays valid because the parent cannot grow until this child is closed.
            // The new key slot comes after place, which still needs the parent's key.
            stack_.push_back(place(std::move(empty)));
        }
        ++depth_;
        keys_.emplace_back();
        return true;
    }

    bool close() {
        --depth_;
        keys_.pop_back();
        if (!stack_.empty()) stack_.pop_back();
        return true;
    }

    JsonTop& top_;
    int depth_ = 0;
    std::vector<json*> stack_;      // open containers below the top level
    std::vector<std::string> keys_;  // the last key read at each open level
};

}  // namespace

JsonTop read_json_top(const QByteArray& bytes) {
    JsonTop top;
    TopReader reader(top);
    // A failure midway drops what was already read and returns an Invalid result.
    if (!json::sax_parse(bytes.constBegin(), bytes.constEnd(), &reader)) return JsonTop{};
    return top;
}

}  // namespace quarlo::hebtag
