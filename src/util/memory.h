#pragma once
// Giving memory back to the system after a large structure was dropped.
namespace quarlo::memory {

// Returns the free memory of the process's allocator to the system where the platform allows
// it; otherwise does nothing.
void give_back();

}  // namespace quarlo::memory
