// The settings window's frame: the side list, the page stack, page switching, and the two ways a
// page attaches an action and a switch.
#include "settings_window/settings_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "server/report.h"
#include "ui/hotkey_dialog.h"
#include "util/log.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <exception>

QUARLO_LOGGER(lcSettingsDialog, "quarlo.settings_dialog")

namespace quarlo {

namespace {

// An error out of a hook ends that action only; the window stays open.
bool guarded(const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (...) {
        log::error_current(lcSettingsDialog(), QStringLiteral("Uncaught"));
        return false;
    }
}

ShortcutHooks shortcut_hooks(const SettingsHooks& h) {
    return ShortcutHooks{h.hotkey_label, h.dj_key_label, h.set_hotkey, h.set_dj_key, h.hotkey_pause,
                         settings_dialog::STYLE()};
}

}  // namespace

// --- Page ---

Page::Page(const QString& title_text, const QString& subtitle_text, QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("page"));
    lay = new QVBoxLayout(inner);
    lay->setContentsMargins(26, 22, 26, 22);
    lay->setSpacing(10);
    title = new QLabel(settings_dialog::rtl(title_text));
    title->setObjectName(QStringLiteral("title"));
    subtitle = new QLabel(settings_dialog::rtl(subtitle_text));
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setWordWrap(true);
    lay->addWidget(title);
    lay->addWidget(subtitle);
    lay->addSpacing(8);
    setWidget(inner);
}

void Page::add_widget(QWidget* w) {
    lay->addWidget(w);
}

void Page::finish() {
    lay->addStretch(1);
}

void Page::refresh() {
    for (const auto& fn : refreshers)
        if (!guarded(fn)) return;
}

// --- SettingsDialog ---

SettingsDialog::SettingsDialog(Settings& settings_, SettingsHooks hooks, int start_page, const edition::Profile& profile_)
    : settings(settings_), h(std::move(hooks)), profile(profile_) {
    choose.file = [](QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
        return QFileDialog::getOpenFileName(parent, caption, dir, filter);
    };
    choose.folder = [](QWidget* parent, const QString& caption, const QString& dir) {
        return QFileDialog::getExistingDirectory(parent, caption, dir);
    };
    choose.ask = [](QWidget* parent, const QString& title, const QString& text, const QString& yes, const QString& no) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setLayoutDirection(Qt::RightToLeft);
        QPushButton* y = box.addButton(yes, QMessageBox::AcceptRole);
        box.setDefaultButton(box.addButton(no, QMessageBox::RejectRole));
        box.exec();
        return box.clickedButton() == y;
    };
    choose.tell = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.setLayoutDirection(Qt::RightToLeft);
        box.exec();
    };
    choose.open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    choose.hotkey = [this](QWidget* parent) { return hotkey_dialog::choose(shortcut_hooks(h), parent); };
    choose.dj_key = [this](QWidget* parent) { return hotkey_dialog::choose_dj_key(shortcut_hooks(h), settings, parent); };
    choose.tag_key = [this](QWidget* parent) {
        return hotkey_dialog::choose_tag_key(settings, parent, settings_dialog::STYLE());
    };

    setWindowTitle(brand::APP_NAME + QStringLiteral(" · הגדרות"));
    setWindowIcon(brand::app_icon());
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(settings_dialog::STYLE());
    resize(860, 620);

    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("side"));
    side->setFixedWidth(230);
    side->setStyleSheet(QStringLiteral("background: #0E0D0C;"));
    auto* side_lay = new QVBoxLayout(side);
    side_lay->setContentsMargins(0, 18, 0, 12);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(18, 0, 18, 8);
    auto* logo = new QLabel;
    logo->setPixmap(brand::app_icon().pixmap(38, 38));
    head->addWidget(logo);
    auto* name = new QLabel(brand::APP_NAME);
    name->setObjectName(QStringLiteral("brand"));
    head->addWidget(name, 1);
    side_lay->addLayout(head);

    nav = new QListWidget;
    side_lay->addWidget(nav, 1);

    auto* version = new QLabel(_version_text());
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignCenter);
    side_lay->addWidget(version);

    root->addWidget(side);
    stack = new QStackedWidget;
    root->addWidget(stack, 1);

    for (const PageEntry& e : _page_list()) {
        Page* page = (this->*e.build)();
        page->finish();
        pages.push_back(page);
        stack->addWidget(page);
        nav->addItem(e.icon + QStringLiteral("   ") + e.title);
    }
    connect(nav, &QListWidget::currentRowChanged, this, [this](int i) { _show(i); });
    nav->setCurrentRow(std::min(std::max(start_page, 0), int(pages.size()) - 1));
}

std::vector<SettingsDialog::PageEntry> SettingsDialog::_page_list() const {
    std::vector<PageEntry> list;
    list.push_back({QStringLiteral("🎛"), QStringLiteral("דקים וטעינה"), &SettingsDialog::_decks});
    list.push_back({QStringLiteral("🎵"), QStringLiteral("השיר עכשיו"), &SettingsDialog::_now});
    if (profile.TELEGRAM) list.push_back({QStringLiteral("✈"), QStringLiteral("טלגרם"), &SettingsDialog::_telegram});
    list.push_back({QStringLiteral("א"), QStringLiteral("עברית"), &SettingsDialog::_hebrew});
    list.push_back({QStringLiteral("📚"), QStringLiteral("ספרייה וכפולים"), &SettingsDialog::_library});
    if (h.open_source)
        list.push_back({QStringLiteral("🔗"), QStringLiteral("יוטיוב וספוטיפיי"), &SettingsDialog::_sources});
    if (profile.TESTER)
        list.push_back({QStringLiteral("🔒"), QStringLiteral("פרטיות ודיווחים"), &SettingsDialog::_privacy});
    list.push_back({QStringLiteral("⚡"), QStringLiteral("ביצועי המחשב"), &SettingsDialog::_perf});
    list.push_back({QStringLiteral("ℹ"), QStringLiteral("כללי ועזרה"), &SettingsDialog::_general});
    return list;
}

void SettingsDialog::_show(int i) {
    if (i < 0 || i >= int(pages.size())) return;
    stack->setCurrentIndex(i);
    pages[std::size_t(i)]->refresh();
}

std::function<void()> SettingsDialog::_run(std::function<void()> fn, bool close) {
    QPointer<SettingsDialog> self(this);
    return [self, fn = std::move(fn), close] {
        if (!self) return;
        if (close) {
            self->accept();
            guarded(fn);
            return;
        }
        if (!guarded(fn) || !self) return;
        const int i = self->stack->currentIndex();
        if (i >= 0 && i < int(self->pages.size())) self->pages[std::size_t(i)]->refresh();
    };
}

Toggle* SettingsDialog::_toggle(const QString& key, std::function<void(bool)> on_change) {
    auto* t = new Toggle(settings.flag(key.toStdString()));
    const std::string k = key.toStdString();
    connect(t, &Toggle::toggled, t, [this, t, k, on_change = std::move(on_change)](bool v) {
        settings.set(k, v);
        if (on_change) guarded([&] { on_change(v); });
        t->update();
    });
    return t;
}

QString SettingsDialog::_version_text() const {
    QString text = QStringLiteral("גרסה ") + QChar(0x2066) + report::VERSION + QChar(0x2069);
    if (!profile.TESTER) text += QStringLiteral(" · PRO");
    return text;
}

}  // namespace quarlo

namespace quarlo::settings_dialog {

AutostartPort& autostart() {
    static AutostartPort port;
    return port;
}

void open_settings(Settings& settings, const SettingsHooks& hooks, int page) {
    SettingsDialog dlg(settings, hooks, page);
    qCInfo(lcSettingsDialog, "opened on page %d of %d", dlg.nav->currentRow(), int(dlg.pages.size()));
    dlg.show();
    dlg.raise();
    sysutil().activate_widget(dlg);
    dlg.exec();
}

}  // namespace quarlo::settings_dialog
