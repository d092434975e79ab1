#pragma once
// Work over a whole library split into parts for the pool's threads: the walks over every song
// wait on memory far more than they compute, so they gain from several cores. The caller
// waits for all parts; nothing runs on after it returns.
#include <QList>
#include <QtConcurrent/QtConcurrentMap>
#include <cstddef>
#include <utility>
#include <vector>

namespace quarlo::search {

// Songs per part: enough that handing a part over costs little beside its work.
inline constexpr std::size_t PART_SIZE = 8192;

// f(begin, end) for consecutive parts of [0, n) of at most part_size each, their results in
// order of the parts. A single part runs on the calling thread.
template <class F>
auto in_parts(std::size_t n, F&& f, std::size_t part_size = PART_SIZE) {
    using Result = decltype(f(std::size_t(0), std::size_t(0)));
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    for (std::size_t b = 0; b < n; b += part_size) parts.emplace_back(b, std::min(n, b + part_size));
    std::vector<Result> out;
    if (parts.size() <= 1) {
        out.push_back(f(std::size_t(0), n));
        return out;
    }
    QList<Result> done = QtConcurrent::blockingMapped<QList<Result>>(
        parts, [&f](const std::pair<std::size_t, std::size_t>& p) { return f(p.first, p.second); });
    out.reserve(std::size_t(done.size()));
    for (Result& r : done) out.push_back(std::move(r));
    return out;
}

}  // namespace quarlo::search
