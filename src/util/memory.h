#pragma once
// Giving memory back to the system after a large structure was dropped, and keeping small
// long-lived threads from each taking a share of the allocator of their own.
namespace quarlo::memory {

// Returns the free memory of the process's allocator to the system where the platform allows
// it; otherwise does nothing.
void give_back();

// For a thread that lives long but allocates little (a connection that reads into one block
// for a whole night): moves the calling thread to the allocator's first arena, shared with the
// main thread and every other such thread, and turns its thread cache off. The arena it leaves
// is then free for the next new thread, so new threads stop making fresh arenas of their own.
// Only the calling thread changes; the rest of the process keeps its arenas and caches. Does
// nothing where the allocator offers no such control. Never throws.
void lean_thread() noexcept;

// The allocator arena of the calling thread, and moving the calling thread into a given one: a
// helper thread that builds part of what its caller keeps then takes the memory its caller's
// arena holds free instead of fresh memory of an arena of its own. 0 and nothing where the
// allocator offers no such control. Neither throws.
unsigned current_arena() noexcept;
void use_arena(unsigned arena) noexcept;

// The arena of collection loads, made on first use: while a load runs its memory is backed by
// the system's large pages where it offers them. A load writes a hundred megabytes of new
// records or more, and on a machine whose page faults are costly a fault for every small page
// took longer than the reading itself. Between loads the arena asks for small pages again, so
// that what a load left stays at the size it uses. 0 where the allocator offers no such
// control. Never throws.
unsigned load_arena() noexcept;
// A load starts and ends (InLoadArena calls them); loads may overlap on several threads.
void load_begins() noexcept;
void load_ends() noexcept;
// Hands the free pages of the loads' arena back to the system, for a caller that just dropped a
// replaced collection: no other arena can reuse them, and the allocator would otherwise keep
// them resident for a while beside the snapshot rebuilt next. Does nothing where the allocator
// offers no such control.
void give_back_loads() noexcept;

// While it lives, the calling thread allocates from the arena of collection loads; what it
// allocates stays there, wherever it is freed later.
class InLoadArena {
public:
    InLoadArena() noexcept : before_(current_arena()), arena_(load_arena()) {
        if (arena_) {
            load_begins();
            use_arena(arena_);
        }
    }
    ~InLoadArena() {
        if (arena_) {
            use_arena(before_);
            load_ends();
        }
    }
    InLoadArena(const InLoadArena&) = delete;
    InLoadArena& operator=(const InLoadArena&) = delete;

private:
    unsigned before_;
    unsigned arena_;
};

}  // namespace quarlo::memory
