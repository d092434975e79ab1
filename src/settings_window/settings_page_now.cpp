// The song-now page: which song the recommendations start from, and whether Traktor's broadcast
// is connected right now.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "nowplaying/nowplaying.h"
#include "settings_window/page_rules.h"
#include "settings_window/page_slots.h"

#include <QButtonGroup>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarlo {

using settings_dialog::card;
using settings_dialog::rtl;

namespace {

QLabel* line_label(const QString& text, QWidget* parent) {
    auto* l = new QLabel(rtl(text), parent);
    l->setObjectName(QStringLiteral("cardText"));
    l->setWordWrap(true);
    return l;
}

}  // namespace

Page* SettingsDialog::_now() {
    auto* p = new Page(QStringLiteral("השיר עכשיו"), QStringLiteral("לפיו עובדים ★ (מה לנגן אחרי), 🌍, 🎯 והשורה מתחת לחיפוש."));

    auto* box = new QWidget;
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    auto* group = new QButtonGroup(box);
    group->setExclusive(true);
    const QString stored = settings_dialog::now_key(settings["now_source"]);
    for (const settings_dialog::Choice& c : settings_dialog::NOW_CHOICES()) {
        auto* rb = new QRadioButton(rtl(c.label), box);
        rb->setChecked(stored == c.key);
        connect(rb, &QRadioButton::toggled, this, settings_dialog::guarded_slot([this, key = c.key](bool on) {
                    if (!on) return;
                    settings.set("now_source", key.toStdString());
                    if (h.refresh_now) h.refresh_now();
                }));
        group->addButton(rb);
        lay->addWidget(rb);
        QLabel* hint = line_label(c.hint, box);
        hint->setContentsMargins(26, 0, 0, 6);
        lay->addWidget(hint);
    }
    p->add(card(QStringLiteral("איזה שיר נחשב 'עכשיו'"), QString(), {box}, true));

    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    p->add(status);

    auto* guide = new QWidget;
    auto* glay = new QVBoxLayout(guide);
    glay->setContentsMargins(0, 0, 0, 0);
    // The guide names the port the receiver really listens on, so a DJ who changed it is not sent
    // to the default one.
    const int port = int(settings.integer("broadcast_port", 28551));
    for (const QString& line : settings_dialog::broadcast_guide(port)) glay->addWidget(line_label(line, guide));
    p->add(card(QStringLiteral("איך מפעילים Broadcast ב־Traktor"), QString(), {guide}, true));

    p->refreshers.push_back([this, status = QPointer<QLabel>(status)] {
        NowPlaying* np = h.nowplaying ? h.nowplaying() : nullptr;
        const NowPlaying::Snapshot now = np ? np->snapshot() : NowPlaying::Snapshot{};
        if (status) status->setText(rtl(settings_dialog::now_status(now.connected, now.title)));
    });
    return p;
}

}  // namespace quarlo
