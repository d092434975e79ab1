#include "app/sysutil.h"

#include <atomic>
#include <stdexcept>

namespace quarlo {
namespace {
std::unique_ptr<SysUtil> g_owner;
std::atomic<SysUtil*> g_layer{nullptr};
}  // namespace

SysUtil& sysutil() {
    SysUtil* s = g_layer.load(std::memory_order_acquire);
    if (!s) throw std::logic_error("no OS layer installed");
    return *s;
}

bool has_sysutil() { return g_layer.load(std::memory_order_acquire) != nullptr; }

std::unique_ptr<SysUtil> install_sysutil(std::unique_ptr<SysUtil> layer) {
    g_layer.store(layer.get(), std::memory_order_release);
    std::swap(g_owner, layer);
    return layer;
}

}  // namespace quarlo
