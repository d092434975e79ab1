#pragma once
// Parsing JSON that comes from outside (settings files, server answers, other programs' files).
// nlohmann parses and frees iteratively, but copying a value, comparing it and writing it recurse
// once per level: a few kilobytes of "[[[[…" would overflow the stack later, far from the parse,
// where nothing can catch it. So outside JSON is refused at the parse once it nests deeper than
// any real answer or file of ours does.
#include <stdexcept>
#include <string>
#include <nlohmann/json.hpp>

namespace quarlo::json_parse {

inline constexpr int MAX_DEPTH = 64;

struct TooDeep : std::runtime_error {
    explicit TooDeep(int max_depth)
        : std::runtime_error("the JSON nests deeper than " + std::to_string(max_depth) + " levels") {}
};

// Parses [first, last) like J::parse; throws J::parse_error on bad JSON and TooDeep past
// `max_depth` levels.
template <class J = nlohmann::json, class It>
J bounded(It first, It last, int max_depth = MAX_DEPTH) {
    bool too_deep = false;
    const auto guard = [&too_deep, max_depth](int depth, typename J::parse_event_t, J&) {
        if (depth > max_depth) too_deep = true;
        return !too_deep;
    };
    J j = J::parse(first, last, guard, true);
    if (too_deep) throw TooDeep(max_depth);
    return j;
}

// The same without exceptions: a discarded value for bad or too deep JSON, as J::parse(…, false).
template <class J = nlohmann::json, class It>
J bounded_or_discarded(It first, It last, int max_depth = MAX_DEPTH) {
    try {
        return bounded<J>(first, last, max_depth);
    } catch (const std::exception&) {
        return J(J::value_t::discarded);
    }
}

template <class J = nlohmann::json>
J bounded(const std::string& text, int max_depth = MAX_DEPTH) {
    return bounded<J>(text.begin(), text.end(), max_depth);
}

}  // namespace quarlo::json_parse
