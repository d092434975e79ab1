#include "util/thread_name.h"

#include <pthread.h>

namespace quarlo::thread_name {

void set(const std::string& name) noexcept {
    // Linux takes at most 15 bytes; a character cut in two only shows as a replacement mark.
    char shortened[16] = {};
    name.copy(shortened, 15);
    pthread_setname_np(pthread_self(), shortened);
}

}  // namespace quarlo::thread_name
