// The performance panel filled with a typical result, for a person to look at:
//   perf_shots <picture.png> [--live | --nothing-to-close]
// With --live the panel runs a real check of this computer first. Stays open 3 s so the whole
// screen can be taken too.
#include "os/sysutil.h"
#include "sysload/perf_page.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace quarlo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    install_sysutil(make_platform_sysutil());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("perf.png");
    auto card = [](const QString& title, const QString& text, const QList<QWidget*>& controls) {
        auto* f = new QFrame;
        f->setObjectName("card");
        auto* lay = new QHBoxLayout(f);
        auto* words = new QVBoxLayout;
        auto* t = new QLabel(QChar(0x200F) + title);
        t->setStyleSheet("font-weight: 600; font-size: 15px;");
        auto* s = new QLabel(QChar(0x200F) + text);
        s->setWordWrap(true);
        words->addWidget(t);
        words->addWidget(s);
        lay->addLayout(words, 1);
        for (QWidget* w : controls) lay->addWidget(w);
        return f;
    };
    auto button = [](const QString& text, std::function<void()> fn, const QString& kind) {
        auto* b = new QPushButton(QChar(0x200F) + text);
        if (!kind.isEmpty()) b->setObjectName(kind);
        QObject::connect(b, &QPushButton::clicked, [fn] { fn(); });
        return b;
    };
    QWidget page;
    page.setLayoutDirection(Qt::RightToLeft);
    page.setStyleSheet("QFrame#card { border: 1px solid #555; border-radius: 8px; padding: 6px; }"
                       "QLabel#cardText { color: #888; } QLabel#status { color: #C9A227; }"
                       "QPushButton#primary { background: #C9A227; color: black; padding: 4px 12px; }");
    auto* lay = new QVBoxLayout(&page);
    auto* panel = new PerfPanel(card, button);
    lay->addWidget(panel);
    lay->addStretch(1);
    if (app.arguments().contains("--live")) {
        panel->check();
        for (int i = 0; i < 100 && panel->busy; ++i) QTest::qWait(50);
    } else {
        sysload::Report rep;
        rep.cpu_total = 52;
        rep.mem_total_mb = 16384;
        rep.mem_free_mb = 3100;
        rep.dj_cpu = 18.4;
        rep.on_battery = true;
        auto add = [&](const char* name, double cpu, double mem, bool closable, const QString& why = {}) {
            sysload::App a;
            a.name = name;
            a.cpu = cpu;
            a.mem_mb = mem;
            a.closable = closable;
            a.why_not = why;
            rep.apps.push_back(a);
        };
        add("Traktor", 18.4, 1450, false, sysload::WHY_PROTECTED);
        // --nothing-to-close: a loaded computer whose load is all the DJ program's and the system's.
        if (!app.arguments().contains("--nothing-to-close")) {
            add("chrome", 9.6, 2300, true);
            add("Dropbox", 4.1, 380, true);
            add("Code", 3.2, 900, true);
        } else {
            rep.cpu_total = 83;
        }
        add("pipewire", 1.2, 40, false, sysload::WHY_PROTECTED);
        add("updater", 0.8, 120, false, sysload::WHY_NO_WINDOW);
        panel->_show(rep);
    }
    page.resize(720, 700);
    page.show();
    QTest::qWait(500);
    page.grab().save(out);
    QTest::qWait(2500);
    return 0;
}
