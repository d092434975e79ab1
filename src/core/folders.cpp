#include "core/folders.h"

#include "core/edition.h"

#include <QDir>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quarlo::folders {

namespace {

std::mutex g_lock;
std::shared_ptr<const Known> g_known;

std::shared_ptr<const Known> known() {
    std::lock_guard hold(g_lock);
    if (!g_known) throw std::logic_error("the known folders are not installed");
    return g_known;
}

QString call(const std::function<QString()>& f) { return f ? f() : QString(); }

QString with_data_name(const QString& base) {
    return QDir::cleanPath(base) + QLatin1Char('/') +
           QString::fromUtf8(edition::DATA_NAME.data(), qsizetype(edition::DATA_NAME.size()));
}

}  // namespace

void install(Known k) {
    auto next = std::make_shared<const Known>(std::move(k));
    std::lock_guard hold(g_lock);
    g_known = std::move(next);
}

QString data_dir() {
    const auto k = known();
    QString base = call(k->local_app_data);
    if (base.isEmpty()) base = call(k->home);
    return with_data_name(base);
}

QString settings_dir() { return with_data_name(call(known()->roaming_app_data)); }

}  // namespace quarlo::folders
