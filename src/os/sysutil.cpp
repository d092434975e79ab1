#include "os/sysutil.h"

#include "core/folders.h"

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
    // The data and settings folders follow whichever layer is installed at the time of asking.
    folders::install({[] { return sysutil().home_folder(); }, [] { return sysutil().local_app_data(); },
                      [] { return sysutil().roaming_app_data(); }});
    return layer;
}

}  // namespace quarlo
