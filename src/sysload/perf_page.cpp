#include "sysload/perf_page.h"

#include "brand/brand.h"
#include "util/log.h"
#include "util/worker.h"

#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

Q_DECLARE_LOGGING_CATEGORY(lcSysload)

namespace quarlo {

using sysload::App;
using sysload::Report;

namespace {
const QChar RLM(0x200F);

QString names_of(const std::vector<App>& apps) {
    QStringList names;
    for (const App& a : apps) names << a.name;
    return names.join(QStringLiteral(", "));
}
}  // namespace

PerfPanel::PerfPanel(CardFn card, ButtonFn button, QWidget* parent) : QWidget(parent), _button(std::move(button)) {
    ask = [this](const QString& t, const QString& x, const QString& y, const QString& n, int icon) {
        return _ask(t, x, y, n, icon);
    };
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(10);
    check_btn = _button(QStringLiteral("בדוק עכשיו"), [this] { check(); }, QStringLiteral("primary"));
    lay->addWidget(card(QStringLiteral("🔍 בדיקת עומס"),
                        QStringLiteral("בודק פעם אחת (כ-2 שניות) מה מעמיס על המעבד והזיכרון. הבדיקה לא סוגרת ולא משנה כלום."),
                        {check_btn}));
    for (auto [frame, inner] : {std::pair{&result, &rlay}, std::pair{&recs, &clay}}) {
        *frame = new QFrame;
        (*frame)->setObjectName(QStringLiteral("card"));
        *inner = new QVBoxLayout(*frame);
        (*inner)->setContentsMargins(16, 13, 16, 13);
        (*inner)->setSpacing(6);
        (*frame)->hide();
        lay->addWidget(*frame);
    }
    auto* safety = new QLabel(QString(RLM) +
                              QStringLiteral("🛡 לעולם לא מוצעות לסגירה: תוכנות התקלוט, דרייברים ותוכנות של כרטיסי קול ובקרים, "
                                             "אנטי-וירוס, חלקי מערכת ו-") +
                              brand::APP_NAME +
                              QStringLiteral(" עצמה. סגירה היא תמיד \"יציאה\" רגילה (התוכנה יכולה לשאול אם לשמור), "
                                             "וסגירה בכוח רק אחרי שאלה."));
    safety->setObjectName(QStringLiteral("cardText"));
    safety->setWordWrap(true);
    lay->addWidget(safety);
}

QLabel* PerfPanel::_label(const QString& text, const QString& obj, const QString& color, bool bold) {
    auto* l = new QLabel(QString(RLM) + text);
    if (!obj.isEmpty()) l->setObjectName(obj);
    l->setWordWrap(true);
    QString style;
    if (!color.isEmpty()) style += QStringLiteral("color: ") + color + QLatin1Char(';');
    if (bold) style += QStringLiteral("font-weight: 600; font-size: 14px;");
    if (!style.isEmpty()) l->setStyleSheet(style);
    return l;
}

void PerfPanel::_clear(QLayout* lay) {
    while (QLayoutItem* item = lay->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        else if (QLayout* inner = item->layout()) _clear(inner);
        delete item;
    }
}

// The C library's printf, whose exact halves go to the even neighbour (Qt's own formatting rounds
// them away from zero).
QString PerfPanel::whole(double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return QString::fromLatin1(buf);
}

QString PerfPanel::_fmt_mem(double mb) {
    if (mb >= 1024) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f GB", mb / 1024.0);
        return QString::fromLatin1(buf);
    }
    return whole(mb) + QStringLiteral(" MB");
}

void PerfPanel::check() {
    if (busy) return;
    busy = true;
    check_btn->setEnabled(false);
    check_btn->setText(QString(RLM) + QStringLiteral("⏳ בודק…"));
    QPointer<PerfPanel> self(this);
    // The worker may outlive the panel: it holds only the guard and its own sampler.
    worker::start_worker(QStringLiteral("perf-check"), [self, run = sampler] {
        auto rep = std::make_shared<const Report>(run());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [self, rep] {
                if (self) self->_show(*rep);
            },
            Qt::QueuedConnection);
    });
}

void PerfPanel::_show(const Report& rep) {
    busy = false;
    check_btn->setEnabled(true);
    check_btn->setText(QString(RLM) + QStringLiteral("בדוק שוב"));
    report = rep;
    _clear(rlay);
    _clear(clay);
    result->show();
    if (!rep.error.isEmpty()) {
        rlay->addWidget(_label(QStringLiteral("לא הצלחתי לבדוק עכשיו. נסה שוב בעוד רגע."), {}, RED, true));
        recs->hide();
        return;
    }
    const QString level = rep.level();
    if (level == QLatin1String("high"))
        rlay->addWidget(_label(QStringLiteral("🔴 המחשב עמוס מאוד. זה יכול לגרום לקפיצות בסאונד ולטעינה איטית."), {}, RED, true));
    else if (level == QLatin1String("busy"))
        rlay->addWidget(_label(QStringLiteral("🟡 המחשב עמוס חלקית. כדאי לסגור את מה שלא צריך בזמן הסט."), {}, AMBER, true));
    else
        rlay->addWidget(_label(QStringLiteral("✅ המחשב פנוי. אין צורך לסגור כלום."), {}, GREEN, true));

    QString figures = QStringLiteral("מעבד בשימוש: ") + whole(rep.cpu_total) + QLatin1Char('%');
    if (rep.mem_total_mb != 0)
        figures += QStringLiteral("   ·   זיכרון פנוי: ") + _fmt_mem(rep.mem_free_mb) + QStringLiteral(" מתוך ") +
                   _fmt_mem(rep.mem_total_mb);
    if (rep.dj_cpu >= 0.5) figures += QStringLiteral("   ·   תוכנת התקלוט: ") + whole(rep.dj_cpu) + QLatin1Char('%');
    rlay->addWidget(_label(figures, QStringLiteral("status")));

    if (rep.on_battery || rep.low_power) {
        auto* row = new QHBoxLayout;
        row->addWidget(_label(rep.low_power ? QStringLiteral("🔋 המחשב במצב חיסכון בסוללה, שמאט את המעבד. כבה אותו בזמן סט.")
                                            : QStringLiteral("🔌 המחשב עובד על סוללה. בסט כדאי לחבר לחשמל: על סוללה המעבד "
                                                             "לפעמים מאט את עצמו.")),
                      1);
        // Where the system has no power page to open, the button is left out.
        if (sysload::has_power_settings())
            row->addWidget(_button(QStringLiteral("פתח הגדרות חשמל"), [] { sysload::open_power_settings(); }, {}));
        rlay->addLayout(row);
    }
    rlay->addWidget(_label(QStringLiteral("מה הכי מעמיס עכשיו:"), {}, {}, true));
    for (size_t i = 0; i < rep.apps.size() && i < 8; ++i) {
        const App& a = rep.apps[i];
        rlay->addWidget(_label(a.name + QStringLiteral("  —  מעבד ") + whole(a.cpu) + QStringLiteral("%  ·  זיכרון ") +
                               _fmt_mem(a.mem_mb) + QStringLiteral("  ·  ") +
                               (a.closable ? QStringLiteral("אפשר לסגור") : a.why_not)));
    }
    _recommend(rep);
}

void PerfPanel::_recommend(const Report& rep) {
    const std::vector<App> sug = rep.suggestions();
    recs->show();
    clay->addWidget(_label(QStringLiteral("💡 המלצות"), {}, {}, true));
    if (sug.empty()) {
        // "All fine" only when the headline says so too: under a loaded computer it would tell
        // the DJ the opposite of the red or amber line above it.
        if (rep.level() == QLatin1String("ok"))
            clay->addWidget(_label(QStringLiteral("אין תוכנה פתוחה שכדאי לסגור. הכול בסדר."), {}, GREEN));
        else
            clay->addWidget(_label(QStringLiteral("אין תוכנה פתוחה שאפשר לסגור בבטחה: את העומס יוצרות תוכנת התקלוט או המערכת עצמה.")));
        return;
    }
    clay->addWidget(_label(QStringLiteral("התוכנות האלה פתוחות, לא קשורות לתקלוט וצורכות משאבים. סגירה שלהן תפנה מקום לתוכנת התקלוט:")));
    for (const App& a : sug) {
        auto* row = new QHBoxLayout;
        row->addWidget(_label(a.name + QStringLiteral("  —  מעבד ") + whole(a.cpu) + QStringLiteral("%  ·  זיכרון ") +
                              _fmt_mem(a.mem_mb)),
                       1);
        row->addWidget(_button(QStringLiteral("סגור"), [this, a] { close_apps({a}); }, {}));
        clay->addLayout(row);
    }
    if (sug.size() > 1) {
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(_button(QStringLiteral("סגור את כל ה-") + QString::number(sug.size()) + QStringLiteral(" המומלצות"),
                               [this, sug] { close_apps(sug); }, QStringLiteral("primary")));
        clay->addLayout(row);
    }
}

bool PerfPanel::_ask(const QString& title, const QString& text, const QString& yes, const QString& no, int icon) {
    QMessageBox box(this);
    box.setWindowTitle(brand::APP_NAME);
    box.setIcon(QMessageBox::Icon(icon));
    box.setText(QString(RLM) + title);
    box.setInformativeText(QString(RLM) + text);
    QPushButton* y = box.addButton(yes, QMessageBox::YesRole);
    QPushButton* n = box.addButton(no, QMessageBox::NoRole);
    box.setEscapeButton(n);
    box.exec();
    return box.clickedButton() == y;
}

void PerfPanel::close_apps(const std::vector<App>& apps) {
    if (!ask(QStringLiteral("לסגור את ") + names_of(apps) + QLatin1Char('?'),
             QStringLiteral("כל תוכנה תקבל בקשת יציאה רגילה. אם יש בה משהו שלא נשמר, היא תשאל אותך לפני שהיא נסגרת."),
             QStringLiteral("כן, סגור"), QStringLiteral("ביטול"), QMessageBox::Question))
        return;
    std::vector<App> sent, failed;
    for (const App& a : apps) (sysload::close_app(a) ? sent : failed).push_back(a);
    check_btn->setText(QString(RLM) + QStringLiteral("⏳ סוגר…"));
    check_btn->setEnabled(false);
    // A panel closed during the wait drops the follow-up with it.
    QTimer::singleShot(close_wait_ms, this, [this, sent, failed] { _after_close(sent, failed); });
}

void PerfPanel::_after_close(const std::vector<App>& sent, const std::vector<App>& failed) {
    std::vector<App> left;
    // The ones whose request never went out are asked too: a program that already ended is not
    // offered for forcing.
    for (const auto* group : {&sent, &failed})
        for (const App& a : *group) {
            try {
                if (sysload::still_running(a)) left.push_back(a);
            } catch (...) {
                log::error_current(lcSysload(), QStringLiteral("still_running"));
            }
        }
    if (!left.empty() &&
        ask(names_of(left) + QStringLiteral(" עדיין פתוח"),
            QStringLiteral("ייתכן שהוא מחכה לתשובה שלך (למשל \"לשמור?\"). אפשר לעבור אליו ולסגור בעצמך, או לסגור בכוח. "
                           "בסגירה בכוח מה שלא נשמר בו יאבד."),
            QStringLiteral("סגור בכוח"), QStringLiteral("השאר פתוח"), QMessageBox::Warning))
        for (const App& a : left) sysload::force_close(a);
    check_btn->setEnabled(true);
    check();
}

}  // namespace quarlo
