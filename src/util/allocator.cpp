// Settings of the process's allocator (jemalloc), which reads this symbol at start-up. A
// background thread hands pages freed by a library rebuild back to the system within a second,
// so the program's resident memory follows what it holds instead of its highest point.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
