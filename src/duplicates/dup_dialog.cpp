// The duplicates window: the scan on a worker thread, then the groups for review, with the rule
// that a copy Traktor knows is never ticked and one copy of every song always stays.
#include "duplicates/dup_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "text/bidi.h"
#include "util/log.h"
#include "util/worker.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

// Shows a background scan for repeated songs and lets the user tick copies to move. The
// constructor builds the window, wires a bridge object and then starts the scan; the worker shares
// the bridge and a state object with the dialog, and the bridge's signals bring progress and the
// result back. The result fills a tree of section, group and copy rows. Ticks go through one
// handler that writes them to the shared copy objects, and the summary and the move button are
// worked out from those copies, not from the rows.
QUARLO_LOGGER(lcDupDialog, "quarlo.dup_dialog")

namespace quarlo {
namespace dup_dialog {

// Decimal units, with the switch at 100,000,000 bytes: 8,400,000 gives "8 MB", 99,999,999 gives
// "100 MB" and 100,000,000 gives "0.10 GB".
QString gb(std::int64_t n) {
    char buf[64];
    if (n >= 100000000) std::snprintf(buf, sizeof buf, "%.2f GB", double(n) / 1e9);
    else std::snprintf(buf, sizeof buf, "%.0f MB", double(n) / 1e6);
    return QString::fromLatin1(buf);
}

// Kind and heading of each section, in the order shown. _fill() matches these keys with a group's
// kind, so a kind absent here gets no rows.
const std::vector<std::pair<QString, QString>>& SECTIONS() {
    static const std::vector<std::pair<QString, QString>> s{
        {QStringLiteral("exact"), QStringLiteral("✅ זהים לגמרי — העותקים המסומנים יועברו")},
        {QStringLiteral("suspect"),
         QStringLiteral("🔍 חשודים — אותו שיר בקובץ אחר (פורמט / איכות). לא סומן כלום — סמן אתה מה להעביר")},
        {QStringLiteral("kept"), QStringLiteral("🔒 לא נגעתי — כמה עותקים כבר בתוך Traktor")},
    };
    return s;
}

QString phase_label(const QString& phase) {
    if (phase == QLatin1String("list")) return QStringLiteral("עובר על הספרייה");
    if (phase == QLatin1String("compare")) return QStringLiteral("משווה קבצים באותו גודל");
    if (phase == QLatin1String("length")) return QStringLiteral("בודק אורך של שירים עם אותו שם");
    return phase;
}

namespace {

// A folder's path reads as one left-to-right island only on one line: the box would otherwise
// wrap it between its folders and show its end above its start. The text's column is kept as
// wide as its longest isolated line, as far as three quarters of the screen allow; the box still
// wraps its other lines to that width itself.
void keep_paths_on_one_line(QMessageBox& box, const QString& text) {
    // Polished first: the look's style sheet gives the label its font, and a change of style
    // makes the box lay itself out anew.
    box.ensurePolished();
    // The label is found by the object name Qt gives it; if it is missing, or the layout is no
    // grid, the box keeps its usual width.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (label) label->ensurePolished();
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int at = grid && label ? grid->indexOf(label) : -1;
    if (at < 0) return;
    const QFontMetrics fm(label->font());
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (line.contains(QChar(bidi::LRI))) widest = std::max(widest, fm.horizontalAdvance(line) + fm.averageCharWidth());
    if (widest == 0) return;
    const QScreen* screen = box.screen();
    // On a screen 1920 wide the limit is 1440: a line measured at 900 gets its full width, one of
    // 1600 gets 1440 and may still wrap.
    const int room = screen ? screen->availableGeometry().width() * 3 / 4 : widest;
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    // A spacer under the text rather than a minimum on the label: the label's own minimum is
    // what the box reads to decide whether to wrap it at all.
    grid->addItem(new QSpacerItem(std::min(widest, room), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), column, 1, columns);
}

}  // namespace

// Hands out a reference to the stored function, so assigning to it replaces the question box for
// later calls. The answer is true for the yes button alone; Escape counts as cancel, which is also
// the default button.
Ask& ask() {
    static Ask a = [](QWidget* parent, const QString& title, const QString& text, const QString& yes) {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
        box.setLayoutDirection(Qt::RightToLeft);
        QPushButton* ok = box.addButton(yes, QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(QStringLiteral("ביטול"), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        keep_paths_on_one_line(box, text);
        box.exec();
        return box.clickedButton() == ok;
    };
    return a;
}

// Replaceable like ask(). True tells the caller that the folder button was pressed; the box itself
// opens nothing.
Tell& tell() {
    static Tell t = [](QWidget* parent, const QString& title, const QString& text) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
        box.setLayoutDirection(Qt::RightToLeft);
        QPushButton* open = box.addButton(QStringLiteral("📂 פתח את התיקייה"), QMessageBox::ActionRole);
        box.addButton(QStringLiteral("סגור"), QMessageBox::RejectRole);
        box.exec();
        return box.clickedButton() == open;
    };
    return t;
}

std::function<void(const QUrl&)>& open_url() {
    static std::function<void(const QUrl&)> f = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return f;
}

}  // namespace dup_dialog

using duplicates::CopyPtr;
using duplicates::GroupPtr;

namespace {
QString thousands(int n) { return QLocale(QLocale::English).toString(n); }
const QString RED = QStringLiteral("<span style='color:#e5484d'>%1</span>");
}  // namespace

// Signals are connected before _scan() runs at the end, so no early progress is lost. An empty
// notify becomes a function that does nothing and can be called without a test. The worker keeps a
// plain pointer to the library, which must therefore outlive the scan, even one whose window is
// closed.
DuplicatesDialog::DuplicatesDialog(Library& library, Notify notify, const Settings* settings, QWidget* parent)
    : QDialog(parent), library(library), notify(notify ? std::move(notify) : Notify([](const QString&) {})),
      settings(settings), scan_state(std::make_shared<ScanState>()) {
    setWindowTitle(brand::APP_NAME + QStringLiteral(" · שירים כפולים"));
    setLayoutDirection(Qt::RightToLeft);
    resize(980, 620);

    auto* lay = new QVBoxLayout(this);
    info = new QLabel(QStringLiteral("מחפש שירים כפולים בספרייה… (Google Drive לא נסרק)"));
    info->setWordWrap(true);
    info->setTextFormat(Qt::RichText);
    lay->addWidget(info);
    bar = new QProgressBar;
    lay->addWidget(bar);
    tree = new QTreeWidget;
    lay->addWidget(tree, 1);
    tree->hide();
    summary = new QLabel;
    summary->setTextFormat(Qt::RichText);
    lay->addWidget(summary);

    tree->setHeaderLabels({QStringLiteral("שיר / קובץ"), QStringLiteral("תיקייה"), QStringLiteral("גודל"),
                           QStringLiteral("פורמט"), QStringLiteral("מצב")});
    QHeaderView* h = tree->header();
    h->setSectionResizeMode(0, QHeaderView::Interactive);
    tree->setColumnWidth(0, 380);
    h->setSectionResizeMode(1, QHeaderView::Stretch);
    for (int c = 2; c < 5; ++c) h->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    auto* row = new QHBoxLayout;
    move_btn = new QPushButton(QStringLiteral("📦 העבר את המסומנים לתיקייה בשולחן העבודה"));
    move_btn->setEnabled(false);
    connect(move_btn, &QPushButton::clicked, this, [this] { do_move(); });
    row->addWidget(move_btn);
    row->addStretch(1);
    stop_btn = new QPushButton(QStringLiteral("עצור"));
    connect(stop_btn, &QPushButton::clicked, this, [this] { _stop(); });
    row->addWidget(stop_btn);
    auto* close_btn = new QPushButton(QStringLiteral("סגור"));
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_btn);
    lay->addLayout(row);

    // A closed window wants no result: the scan stops at its next look at the flag.
    connect(this, &QDialog::finished, this, [state = scan_state] { state->stopped = true; });

    // The bridge has no parent and is shared with the worker, so it survives a dialog destroyed
    // mid-scan. The worker may drop the last reference, hence deleteLater(), which leaves the
    // deletion to the event loop of the bridge's own thread.
    bridge = std::shared_ptr<DupBridge>(new DupBridge, [](DupBridge* b) { b->deleteLater(); });
    // The signals are emitted on the worker's thread, so Qt queues them to the window's thread;
    // once the dialog is destroyed its connections are gone too, and late signals no longer reach
    // it.
    connect(bridge.get(), &DupBridge::progress, this, &DuplicatesDialog::_on_progress);
    connect(bridge.get(), &DupBridge::finished, this, &DuplicatesDialog::_on_found);
    _scan();
}

// A dialog can be destroyed without finished() being emitted, so the flag is raised here as well.
// The state is shared, so the worker can still read it afterwards.
DuplicatesDialog::~DuplicatesDialog() { scan_state->stopped = true; }

void DuplicatesDialog::_scan() {
    // The lambda captures the shared objects and not this, since the dialog may be gone before the
    // scan ends. It is mutable because b is reset at the end.
    worker::start_worker(QStringLiteral("duplicates scan"), [b = bridge, state = scan_state, lib = &library]() mutable {
        ScanResult result;
        try {
            const duplicates::DjCollection dj = duplicates::dj_collection(*lib);
            state->dj_known = !dj.songs->empty();
            result = duplicates::find(
                *lib, dj, [&](int done, int total, const QString& phase) { Q_EMIT b->progress(done, total, phase); },
                [&] { return state->stopped.load(); });
        } catch (...) {
            // An exception becomes an empty result, and finished is emitted in either case, so the
            // window does not stay in its scanning state.
            log::error_current(lcDupDialog(), QStringLiteral("duplicates scan"));
            result.reset();
        }
        Q_EMIT b->finished(result);
        b.reset();  // the last owner deletes the bridge on the UI thread, after its signals
    });
}

void DuplicatesDialog::_on_progress(int done, int total, const QString& phase) {
    // A maximum of zero would turn the bar into Qt's endless busy display. The maximum goes first
    // because setValue() ignores a value outside the range.
    bar->setMaximum(std::max(total, 1));
    bar->setValue(done);
    info->setText(dup_dialog::phase_label(phase) + QStringLiteral("… ") + thousands(done) + QStringLiteral(" / ") +
                  thousands(total) + QStringLiteral("   (Google Drive לא נסרק)"));
}

void DuplicatesDialog::_stop() {
    scan_state->stopped = true;
    stop_btn->setEnabled(false);
    info->setText(QStringLiteral("עוצר…"));
}

// Failure is tested before the stop, and the stop before the content, so a result that arrives
// after the stop button was pressed is not shown, even if complete.
void DuplicatesDialog::_on_found(const ScanResult& result) {
    stop_btn->hide();
    bar->hide();
    if (!result) {
        info->setText(RED.arg(QStringLiteral("החיפוש נכשל — הפרטים בקובץ הלוג.")));
        return;
    }
    if (stopped()) {
        info->setText(QStringLiteral("החיפוש נעצר. אפשר לסגור ולהתחיל שוב מהתפריט."));
        return;
    }
    groups = *result;
    if (groups.empty()) {
        info->setText(QStringLiteral("לא נמצאו שירים כפולים 🎉"));
        return;
    }
    info->setText(QStringLiteral("סמן ✔ = יעבור לתיקיית בדיקה (לא נמחק; קיצור דרך אליה בשולחן העבודה). מה שבתוך "
                                 "Traktor תמיד נשאר, ומכל שיר נשאר לפחות עותק אחד.") +
                  _other_dj_warning());
    _fill();
    tree->show();
}

QString DuplicatesDialog::_other_dj_warning() const {
    // settings may be null. A set flag spares the look at the running processes.
    const bool rekordbox = (settings && settings->flag("heb_rekordbox_asked")) ||
                           sysutil().process_running(QStringLiteral("rekordbox"));
    const bool known = scan_state->dj_known.load();
    if (known && !rekordbox) return {};
    const QString reason = known ? QStringLiteral("ראיתי שאתה עובד גם עם Rekordbox")
                                 : QStringLiteral("לא מצאתי ספרייה של Traktor במחשב הזה");
    return QStringLiteral("<br><span style='color:#E0A030'>⚠️ ") + reason +
           QStringLiteral(". התוכנה יודעת איזה עותק נמצא בתוכנת התקלוט רק ב-Traktor — עותק ש-Rekordbox / Serato / "
                          "VirtualDJ מכירים יופיע שם כחסר אחרי ההעברה. בדוק בתוכנת התקלוט לפני מחיקה סופית; אם משהו "
                          "חסר: בתפריט ← 🧹 ← ↶ החזר הכל למקום.</span>");
}

void DuplicatesDialog::_fill() {
    {
        // Setting check states emits itemChanged, which on a refill is already connected to
        // _on_check(); blocking keeps the building of rows from being taken for user clicks.
        const QSignalBlocker quiet(tree);
        tree->clear();
        // items holds plain pointers to rows that clear() has just deleted, so both are emptied
        // together.
        items.clear();
        for (const auto& [kind, heading] : dup_dialog::SECTIONS()) {
            std::vector<GroupPtr> of_kind;
            for (const GroupPtr& g : groups)
                if (g->kind == kind) of_kind.push_back(g);
            if (of_kind.empty()) continue;
            const bool kept = kind == QLatin1String("kept");
            auto* section = new QTreeWidgetItem(tree, {heading + QStringLiteral("  (%1)").arg(of_kind.size())});
            QFont bold = section->font(0);
            bold.setBold(true);
            section->setFont(0, bold);
            section->setFirstColumnSpanned(true);
            section->setFlags(section->flags() & ~Qt::ItemIsUserCheckable);
            for (const GroupPtr& g : of_kind) {
                auto* grow = new QTreeWidgetItem(section, {g->title.isEmpty() ? QStringLiteral("?") : g->title, {}, {}, {},
                                                           QStringLiteral("%1 עותקים").arg(g->copies.size())});
                grow->setFlags(grow->flags() & ~Qt::ItemIsUserCheckable);
                for (const CopyPtr& c : g->copies) {
                    const QFileInfo fi(c->path);
                    QString state;
                    if (c->in_dj) {
                        state = QStringLiteral("🎛 בתוך Traktor — נשאר");
                        if (!c->playlists.isEmpty()) state += QStringLiteral(" · פלייליסט: ") + c->playlists.first();
                    } else if (kept) {
                        state = QStringLiteral("לא נגעתי");
                    }
                    // Names, folders and sizes read whole, left to right, inside the right-to-left
                    // window ("8 MB", not "MB 8").
                    auto* crow = new QTreeWidgetItem(grow, {bidi::ltr(fi.fileName()), bidi::ltr(fi.path()),
                                                            bidi::ltr(dup_dialog::gb(c->size)), c->fmt, state});
                    crow->setToolTip(0, bidi::ltr(c->path));
                    crow->setToolTip(1, bidi::ltr(fi.path()));
                    // A box appears for a movable copy outside the kept section; its first state
                    // comes from the copy's own move mark.
                    if (c->movable() && !kept) {
                        crow->setFlags(crow->flags() | Qt::ItemIsUserCheckable);
                        crow->setCheckState(0, c->move ? Qt::Checked : Qt::Unchecked);
                    } else {
                        crow->setFlags(crow->flags() & ~Qt::ItemIsUserCheckable);
                    }
                    items.emplace_back(crow, c, g);
                }
                grow->setExpanded(!kept);
            }
            section->setExpanded(true);
        }
    }
    // _fill() may run again; UniqueConnection then avoids a second connection and a doubled
    // handler. It needs a member function as the slot and would not work with a lambda.
    connect(tree, &QTreeWidget::itemChanged, this, &DuplicatesDialog::_on_check, Qt::UniqueConnection);
    _update_summary();
}

// Carries a click over to the data, or puts the box back. The rule is checked before copy->move
// changes, so a refusal has no mark to undo.
void DuplicatesDialog::_on_check(QTreeWidgetItem* item, int) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const auto& t) { return std::get<0>(t) == item; });
    if (it == items.end()) {
        _update_summary();
        return;
    }
    const CopyPtr copy = std::get<1>(*it);
    const bool want = item->checkState(0) == Qt::Checked;
    // itemChanged also reports changes other than the box, so a state equal to the stored mark is
    // no tick.
    if (want == copy->move) {
        _update_summary();
        return;
    }
    if (want) {
        // The same file may stand in an exact and a suspect group: every group holding it must
        // keep one copy that stays.
        for (const GroupPtr& g : groups) {
            if (std::find(g->copies.begin(), g->copies.end(), copy) == g->copies.end()) continue;
            // With A and B marked in a group of A, B and C, ticking C finds every other copy
            // leaving and is refused; with A alone marked, it passes.
            const bool all_others = std::all_of(g->copies.begin(), g->copies.end(),
                                                [&](const CopyPtr& c) { return c == copy || c->move; });
            if (all_others) {
                {
                    const QSignalBlocker quiet(tree);
                    item->setCheckState(0, Qt::Unchecked);
                }
                // Returning here without _update_summary() keeps this message in view; the marks
                // have not changed, so the button needs no update.
                summary->setText(RED.arg(QStringLiteral("מכל שיר חייב להישאר לפחות עותק אחד.")));
                return;
            }
        }
    }
    copy->move = want;
    {
        const QSignalBlocker quiet(tree);
        // Other rows of the same copy follow the box, such as its row in the suspect section when
        // the exact one was clicked; with signals blocked they do not call back into this handler.
        for (const auto& [row, c, g] : items)
            if (c == copy && row != item && (row->flags() & Qt::ItemIsUserCheckable))
                row->setCheckState(0, want ? Qt::Checked : Qt::Unchecked);
    }
    _update_summary();
}

// Gathers from the groups, not the rows. A copy standing in two groups is listed once: an 8 MB
// file adds 8 MB to the total, not 16.
std::vector<CopyPtr> DuplicatesDialog::marked() const {
    std::vector<CopyPtr> out;
    for (const GroupPtr& g : groups) {
        if (g->kind == QLatin1String("kept")) continue;
        for (const CopyPtr& c : g->copies)
            if (c->move && c->movable() && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

void DuplicatesDialog::_update_summary() {
    const std::vector<CopyPtr> m = marked();
    std::int64_t size = 0;
    for (const CopyPtr& c : m) size += c->size;
    summary->setText((m.size() == 1 ? QStringLiteral("מסומן: קובץ אחד · ") : QStringLiteral("מסומנים: %1 קבצים · ").arg(m.size())) +
                     dup_dialog::gb(size));
    // Nothing marked leaves nothing to move, and _busy keeps the button off whatever is marked.
    move_btn->setEnabled(!m.empty() && !_busy);
}

}  // namespace quarlo
