#pragma once
// The connection window on a scripted account, shown offscreen.
#include "tg_fixture.h"

#include "telegram/tg_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

namespace quarlo::test {

class DialogTest : public TgTest {
protected:
    // The build carries an application key of its own.
    void build_key(std::int64_t id = 111) { tgkeys::_set_build_for_test(std::make_pair(tgkeys::AppKey{id, OWN_HASH}, tgkeys::Key{})); }
    std::unique_ptr<TelegramDialog> open() {
        if (!src) make();
        auto d = std::make_unique<TelegramDialog>(*src, *settings);
        d->call_seconds = 20;
        d->show();
        QCoreApplication::processEvents();
        return d;
    }
    static bool row(const TelegramDialog& d, QWidget* field) { return d.form->isRowVisible(field); }
    static bool shown(const QWidget* w) { return !w->isHidden(); }
    static QString red(const QString& text) {
        return QStringLiteral("<span style='color:#e5484d'>") + text + QStringLiteral("</span>");
    }
    // The items of the group list: title and whether it is ticked.
    static std::vector<std::pair<QString, bool>> items(const TelegramDialog& d) {
        std::vector<std::pair<QString, bool>> out;
        for (int i = 0; i < d.groups->count(); ++i)
            out.emplace_back(d.groups->item(i)->text(), d.groups->item(i)->checkState() == Qt::Checked);
        return out;
    }
};

}  // namespace quarlo::test
