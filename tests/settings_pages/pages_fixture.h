#pragma once
// A settings window opened on one page, with its own settings file and data folders and an action
// table whose entries count their calls; helpers find a page's cards and texts by what they show.
#include "core/settings.h"
#include "settings_window/settings_dialog.h"
#include "support/temp_env.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace quarlo::test {

inline QString rlm(const QString& s) { return QChar(0x200F) + s; }

class PagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        env_local = std::make_unique<ScopedEnv>("LOCALAPPDATA", dir.filePath(QStringLiteral("local")));
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        // Every entry the other pages read while they are built, so that the window opens.
        h.hotkey_label = [] { return QStringLiteral("Ctrl+Space"); };
        h.dj_key_label = [] { return QStringLiteral("Tab"); };
        h.has_spots = [] { return false; };
        h.ocr_missing = [] { return false; };
        h.rescan = count("rescan");
        h.reset_position = count("reset_position");
    }

    std::function<void()> count(const char* name) {
        return [this, n = std::string(name)] { ++calls[n]; };
    }

    // The window on the page titled `title`, built with the table as it stands.
    SettingsDialog& open(const QString& title, const edition::Profile& profile = edition::derive("full", false)) {
        dlg.reset();
        dlg = std::make_unique<SettingsDialog>(*settings, h, 0, profile);
        for (int i = 0; i < dlg->nav->count(); ++i)
            if (dlg->nav->item(i)->text().endsWith(title)) dlg->nav->setCurrentRow(i);
        return *dlg;
    }
    Page* page() const { return dlg->pages[std::size_t(dlg->stack->currentIndex())]; }

    // The card whose title reads `title`, or none.
    QFrame* card(const QString& title) const {
        for (QLabel* l : page()->findChildren<QLabel*>(QStringLiteral("cardTitle")))
            if (l->text() == rlm(title) || l->text() == title) return qobject_cast<QFrame*>(l->parentWidget());
        return nullptr;
    }
    // Whether the card is there and would show while its page shows.
    bool shown(const QString& title) const {
        QFrame* c = card(title);
        return c && c->isVisibleTo(page());
    }
    // The button showing `text` (with its direction mark) on the page.
    QAbstractButton* button(const QString& text) const {
        for (QAbstractButton* b : page()->findChildren<QAbstractButton*>())
            if (b->text() == rlm(text) || b->text() == text) return b;
        return nullptr;
    }
    // Every text of the page's labels and buttons, in the order they were made.
    QStringList texts() const {
        QStringList out;
        for (QWidget* w : page()->findChildren<QWidget*>()) {
            if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
            if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        }
        return out;
    }
    QLabel* label_named(const QString& object_name, int nth = 0) const {
        const auto all = page()->findChildren<QLabel*>(object_name);
        return nth < all.size() ? all[nth] : nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<ScopedEnv> env_local;
    std::unique_ptr<Settings> settings;
    SettingsHooks h;
    std::map<std::string, int> calls;
    std::unique_ptr<SettingsDialog> dlg;
};

}  // namespace quarlo::test
