#include "util/memory.h"

#include "util/win32_text.h"

#include <malloc.h>

namespace quarlo::memory {

void give_back() {
    // The C runtime's heap first, then the process heap below it, which returns whole free
    // regions to the system.
    _heapmin();
    HeapCompact(GetProcessHeap(), 0);
}

// The Windows heap has no arenas or thread caches to steer.
void lean_thread() noexcept {}
unsigned current_arena() noexcept { return 0; }
void use_arena(unsigned) noexcept {}
unsigned load_arena() noexcept { return 0; }
void load_begins() noexcept {}
void load_ends() noexcept {}
void give_back_loads() noexcept {}

}  // namespace quarlo::memory
