#pragma once
// Whatever ends a scope early (a return, an exception), a thread started in it is done before
// what it uses goes.
#include <thread>

namespace quarlo {

struct JoinOnExit {
    std::thread& thread;
    ~JoinOnExit() {
        if (thread.joinable()) thread.join();
    }
};

}  // namespace quarlo
