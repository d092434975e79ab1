#pragma once
// What the tests need around the layer: whether they run under Wine (and which), pumping the
// messages of this thread, and the second process of their own.
#include "os/win32/win32_layer.h"

#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <string>

namespace quarlo::win32::test {

// Wine's version ("8.0"), or empty on Windows itself.
std::string wine_version();

// Skips a test for a behaviour Wine does not have, naming it.
#define SKIP_UNDER_WINE(what)                                                                   \
    do {                                                                                        \
        if (!::quarlo::win32::test::wine_version().empty())                                     \
            GTEST_SKIP() << "Wine " << ::quarlo::win32::test::wine_version() << " does not " << what; \
    } while (0)

// Dispatches this thread's messages until `done` is true or `timeout` passes; the last answer.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));
void pump_for(std::chrono::milliseconds time);

// Starts the helper program with its arguments; its process handle (as an integer), 0 on failure.
std::uint64_t start_helper(const std::u16string& args);
// Waits for the helper to end; its exit code, or -1 when it did not end in time.
int wait_helper(std::uint64_t process, std::chrono::milliseconds timeout = std::chrono::seconds(10));

std::u16string u16(const std::string& ascii);
// A scratch folder of this test run, created empty.
std::u16string scratch_folder(const std::string& name);

}  // namespace quarlo::win32::test
