// The OpenMP runtime's own parallel entry, found past the program's own definition of it: the
// same case here and, cross built, under Wine (where the runtime is a DLL beside the program).
#include "look/omp_runtime.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(OmpRuntime, FindsTheRuntimesParallelEntryAndNothingElse) {
    using Parallel = void (*)(void (*)(void*), void*, unsigned, unsigned);
    const auto parallel = reinterpret_cast<Parallel>(quarlo::omp_runtime::entry("GOMP_parallel", "GOMP_4.0"));
    ASSERT_NE(parallel, nullptr);
    std::atomic<int> ran{0};
    // A team of two runs the body on both of its threads.
    parallel([](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }, &ran, 2, 0);
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(quarlo::omp_runtime::entry("GOMP_no_such_entry", "GOMP_4.0"), nullptr);
}

}  // namespace
