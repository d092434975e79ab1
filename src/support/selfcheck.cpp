#include "support/selfcheck.h"

#include "brand/brand.h"
#include "core/djsoft.h"
#include "core/edition.h"
#include "core/settings.h"
#include "deck/deck_loader.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "server/server.h"
#include "support/bug_dialog.h"
#include "telegram/telegram_source.h"
#include "ui/search_popup.h"
#include "util/log.h"
#include "util/worker.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcSelfCheck)

namespace quarlo {

using namespace selfcheck;

SelfCheck::SelfCheck(Settings& settings, Library& library, TelegramSource* telegram, DeckLoader* loader,
                     SearchPopup* popup)
    : QDialog(nullptr), settings(settings), library(library), telegram(telegram), loader(loader), popup(popup) {
    capture = [] { return traktor_view::capture(sysutil()); };
    analysis = [](const ScreenShot& shot) { return traktor_view::analyze(shot, false); };
    net_probe = [] { return check_net(); };
    open_bug = [](Settings& s, const QString& text) { bug_dialog::open_dialog(s, text); };

    setWindowTitle(brand::APP_NAME + QStringLiteral(" · בדיקה עצמית"));
    setWindowIcon(brand::app_icon());
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(560);
    auto* lay = new QVBoxLayout(this);
    lay->setSpacing(12);
    head = new QLabel;
    head->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold;"));
    lay->addWidget(head);
    grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(2, 1);
    lay->addLayout(grid);
    tech = new QLabel;
    tech->setStyleSheet(QStringLiteral("color: gray; font-size: 11px;"));
    tech->setLayoutDirection(Qt::LeftToRight);
    tech->setWordWrap(true);
    lay->addWidget(tech);
    auto* buttons = new QHBoxLayout;
    again = new QPushButton(QStringLiteral("בדוק שוב"));
    connect(again, &QPushButton::clicked, this, [this] { start(); });
    buttons->addWidget(again);
    copy = new QPushButton(QStringLiteral("העתק תמונה"));
    copy->setToolTip(QStringLiteral("ואז הדבק בווטסאפ"));
    connect(copy, &QPushButton::clicked, this, [this] { copy_picture(); });
    buttons->addWidget(copy);
    if (edition::TESTER && server::ready()) {
        bug = new QPushButton(QStringLiteral("שלח תקלה"));
        connect(bug, &QPushButton::clicked, this, [this] { send_bug(); });
        buttons->addWidget(bug);
    }
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("סגור"));
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
    buttons->addWidget(close);
    lay->addLayout(buttons);
}

void SelfCheck::start() {
    const int no = ++run_no;
    hide();
    if (popup) popup->hide_popup(false);
    try {
        if (const DJApp* app = djsoft::detect(sysutil())) {
            if (!sysutil().process_running(djsoft::current().process)) djsoft::set_current(*app);
            try {
                if (const WindowId h = sysutil().traktor_window()) sysutil().set_foreground(h);
            } catch (...) {
                log::error_current(lcSelfCheck(), QStringLiteral("self check: foreground"));
            }
        }
    } catch (...) {
        log::error_current(lcSelfCheck(), QStringLiteral("self check: foreground"));
    }
    QTimer::singleShot(step_aside_ms, this, [this, no] { look(no); });
}

void SelfCheck::look(int no) {
    if (no != run_no) return;
    std::optional<ScreenShot> shot;
    try {
        if (djsoft::detect(sysutil())) shot = capture();
    } catch (...) {
        log::error_current(lcSelfCheck(), QStringLiteral("self check: picture"));
    }
    fill(QStringLiteral("⏳ בודק…"), {}, QString());
    _buttons(false);
    show();
    raise();
    try {
        sysutil().activate_widget(*this);
    } catch (...) {
    }
    // The loader's taught spots change on this thread only: the run takes a copy of them here.
    std::optional<LoaderSpots> spots;
    if (loader) {
        LoaderSpots s;
        for (const auto& [letter, pt] : loader->session_spots) s.session.insert(letter);
        DeckLoader* l = loader;
        s.learned = [l](const QString& letter, const std::optional<WindowRect>& rect) { return l->learned(letter, rect); };
        spots = std::move(s);
    }
    // The window lives as long as the process, so the worker may hold it.
    worker::start_worker(QStringLiteral("self-check"), [this, no, shot, spots] { work(no, shot, spots); });
}

void SelfCheck::work(int no, std::optional<ScreenShot> shot, std::optional<LoaderSpots> spots) {
    Rows found;
    std::optional<LookResult> view;
    if (shot) {
        try {
            view = analysis(*shot);
        } catch (...) {
            log::error_current(lcSelfCheck(), QStringLiteral("self check: reading the screen"));
        }
    }
    auto add = [&](const QString& name, const std::function<Rows()>& probe) {
        try {
            for (Row& r : probe()) found.push_back(std::move(r));
        } catch (...) {
            log::error_current(lcSelfCheck(), QStringLiteral("self check: %1").arg(name));
            found.push_back({BAD, name, QStringLiteral("הבדיקה נכשלה")});
        }
    };
    add(QStringLiteral("תוכנת התקלוט"), [&] { return check_screen(settings, view, shot, spots ? &*spots : nullptr); });
    add(QStringLiteral("ספרייה"), [&] { return Rows{check_library(library)}; });
    add(QStringLiteral("אינטרנט"), [&] { return net_probe(); });
    if (telegram) add(QStringLiteral("טלגרם"), [&] { return Rows{check_telegram(probe_of(*telegram, settings), settings)}; });
    QStringList parts;
    for (const Row& r : found) parts << r.mark + QLatin1Char(' ') + r.name + QStringLiteral(": ") + r.text;
    qCInfo(lcSelfCheck).noquote() << QStringLiteral("self check: %1").arg(parts.join(QStringLiteral(" | ")));
    const QString line = facts(shot);
    QPointer<SelfCheck> self(this);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self, no, found, line] {
            if (self) self->show_rows(no, found, line);
        },
        Qt::QueuedConnection);
}

void SelfCheck::show_rows(int no, const Rows& answers, const QString& line) {
    if (no != run_no) return;
    const auto bad = std::count_if(answers.begin(), answers.end(), [](const Row& r) { return r.mark == BAD; });
    QString summary;
    if (bad == 0) summary = QStringLiteral("הכול תקין");
    else if (bad == 1) summary = QStringLiteral("נמצאה בעיה אחת");
    else summary = QStringLiteral("נמצאו ") + QString::number(bad) + QStringLiteral(" בעיות");
    fill(summary, answers, line);
    _buttons(true);
}

void SelfCheck::fill(const QString& summary, const Rows& list, const QString& line) {
    rows = list;
    head->setText(QChar(0x200F) + summary);
    QString color = QStringLiteral("palette(text)");
    if (!list.empty()) {
        const bool any_bad = std::any_of(list.begin(), list.end(), [](const Row& r) { return r.mark == BAD; });
        color = COLORS.at(any_bad ? BAD : OK);
    }
    head->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: ") + color + QLatin1Char(';'));
    tech->setText(line);
    while (QLayoutItem* item = grid->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < int(list.size()); ++i) {
        const Row& r = list[size_t(i)];
        auto* mark = new QLabel(r.mark);
        const auto c = COLORS.find(r.mark);
        mark->setStyleSheet(QStringLiteral("color: ") + (c != COLORS.end() ? c->second : QStringLiteral("palette(text)")) +
                            QStringLiteral("; font-size: 20px; font-weight: bold;"));
        auto* name = new QLabel(QChar(0x200F) + r.name);
        name->setStyleSheet(QStringLiteral("font-weight: bold;"));
        auto* text = new QLabel(QChar(0x200F) + r.text);
        text->setWordWrap(true);
        grid->addWidget(mark, i, 0);
        grid->addWidget(name, i, 1);
        grid->addWidget(text, i, 2);
    }
    adjustSize();
}

void SelfCheck::_buttons(bool on) {
    again->setEnabled(on);
    copy->setEnabled(on);
    if (bug) bug->setEnabled(on);
}

void SelfCheck::copy_picture() {
    QApplication::clipboard()->setPixmap(grab());
    copy->setText(QStringLiteral("הועתק ✔"));
    QPointer<QPushButton> button(copy);
    QTimer::singleShot(2500, this, [button] {
        if (button) button->setText(QStringLiteral("העתק תמונה"));
    });
}

void SelfCheck::send_bug() {
    QStringList lines;
    for (const Row& r : rows) lines << r.mark + QLatin1Char(' ') + r.name + QStringLiteral(": ") + r.text;
    const QString text = QStringLiteral("בדיקה עצמית:\n") + lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + tech->text();
    hide();
    QCoreApplication::processEvents();
    open_bug(settings, text);
}

namespace selfcheck {
namespace {
SelfCheck*& holder() {
    static SelfCheck* window = nullptr;  // lives until the process ends
    return window;
}
}  // namespace

SelfCheck* _open() { return holder(); }

void open_dialog(Settings& settings, Library& library, TelegramSource* telegram, DeckLoader* loader, SearchPopup* popup) {
    if (!holder()) holder() = new SelfCheck(settings, library, telegram, loader, popup);
    holder()->start();
}

}  // namespace selfcheck
}  // namespace quarlo
