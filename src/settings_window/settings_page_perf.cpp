// The computer performance page: the load check's panel, built from this window's blocks.
#include "settings_window/settings_dialog.h"

#include "sysload/perf_page.h"

#include <QPushButton>

namespace quarlo {

Page* SettingsDialog::_perf() {
    auto* p = new Page(QStringLiteral("ביצועי המחשב"),
                       QStringLiteral("מה מעמיס על המחשב בזמן סט, ומה אפשר לסגור כדי שהתקלוט יזרום. קודם בדיקה בלבד, אחר כך "
                                      "המלצות שמפעילים בלחיצה."));
    p->add(new PerfPanel(
        [](const QString& title, const QString& text, const QList<QWidget*>& controls) {
            return settings_dialog::card(title, text, controls);
        },
        [](const QString& text, std::function<void()> fn, const QString& kind) {
            return settings_dialog::button(text, std::move(fn), kind);
        }));
    return p;
}

}  // namespace quarlo
