/*
 * Runs a whole-library change of Hebrew tags as a chain of callbacks. A run plans the change on a
 * worker, shows examples and asks, writes on a second worker run, then has the library re-read the
 * written files before the DJ is told the outcome. Undo passes through the same runner and skips
 * the planning. Work functions run on worker threads and hand back a std::any, which a _Bridge
 * carries to the thread that owns the object. The busy flag is set and cleared on that thread and
 * turns away a new start or undo while a run is under way.
 */
#include "hebrew/hebrew_library.h"

#include "brand/brand.h"
#include "brand/question_box.h"
#include "hebrew/nml_patch.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "text/textutil.h"
#include "util/log.h"
#include "util/worker.h"

#include <QAbstractButton>
#include <QProgressDialog>
#include <QPushButton>
#include <atomic>

QUARLO_LOGGER(lcHebLib, "quarlo.hebrew_library")

namespace quarlo {
namespace hebrew_library {
namespace {

const QString NORMAL = QStringLiteral("normal");

// Accepts both separators, whichever platform wrote the path. In "C:\Music\a.mp3" the last
// separator is at 8, so the text from 9 on, "a.mp3", is returned. With no separator cut is -1 and
// the whole text comes back.
QString file_name_of(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

}  // namespace

// at() throws on a key the map lacks, so any text is first narrowed to one of the two keys it
// holds.
QString title_of(const QString& direction) { return TITLES.at(direction == NORMAL ? NORMAL : QStringLiteral("traktor")); }

QStringList _candidates(const std::vector<TrackPtr>& tracks) {
    QStringList out;
    for (const TrackPtr& t : tracks) {
        // Null entries and tracks from other sources are passed over before any text is looked at.
        if (!t || t->source != QLatin1String("local")) continue;
        // Only the last part of the path is tested, so a folder with a Hebrew name does not pull
        // in every song below it.
        if (textutil::has_hebrew(file_name_of(t->path)) || textutil::has_hebrew(t->title) ||
            textutil::has_hebrew(t->artist) || textutil::has_hebrew(t->album))
            out << t->path;
    }
    return out;
}

QStringList _candidates(const Library& library) {
    const auto tracks = library.tracks();
    // A library with no track list yet counts as one without Hebrew songs, which start answers
    // with its "nothing found" box.
    return tracks ? _candidates(*tracks) : QStringList();
}

// With both tags empty the result is an empty string.
QString _name(const hebtag::TagMap& tags) {
    if (!tags.artist.isEmpty() && !tags.title.isEmpty()) return tags.artist + QStringLiteral(" - ") + tags.title;
    return tags.title.isEmpty() ? tags.artist : tags.title;
}

QString count_text(qint64 n) {
    QString digits = QString::number(n < 0 ? -n : n);
    // Commas go in from the right, so an insertion never shifts a position still to come: 1234567
    // becomes 1234,567 at 4 and then 1,234,567 at 1. Three digits or fewer start at 0 or below and
    // get none. The sign is added last so that it is not counted as a digit.
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

// One song has its own Hebrew wording without a digit; other counts, 0 included, put the number
// before the plural.
QString songs_text(qint64 n) { return n == 1 ? QStringLiteral("שיר אחד") : count_text(n) + QStringLiteral(" שירים"); }

// The static is set to show_box on the first call and returned by reference, so assigning to the
// result redirects each later _box call.
Answerer& answerer() {
    static Answerer a = show_box;
    return a;
}

int _box(const QString& title, const QString& text, const QString& info, const Buttons& buttons, int default_button) {
    return answerer()(title, text, info, buttons, default_button);
}

int show_box(const QString& title, const QString& text, const QString& info, const Buttons& buttons, int default_button) {
    QMessageBox box;
    box.setIcon(QMessageBox::NoIcon);
    box.setWindowTitle(brand::APP_NAME + QStringLiteral(" · ") + title);
    box.setLayoutDirection(Qt::RightToLeft);
    box.setText(text);
    if (!info.isEmpty()) box.setInformativeText(info);
    // Filled in the order of buttons, so a position in this list is also the index the caller
    // knows the button by.
    std::vector<QAbstractButton*> list;
    for (const auto& [label, role] : buttons) list.push_back(box.addButton(label, role));
    // An index outside the list leaves the choice of default to Qt instead of reading past the
    // end.
    if (default_button >= 0 && std::size_t(default_button) < list.size())
        box.setDefaultButton(qobject_cast<QPushButton*>(list[std::size_t(default_button)]));
    question_box::prepare(box);
    // The program lives in the tray: the box must come up over the DJ software.
    box.show();
    box.raise();
    sysutil().activate_widget(box);
    QAbstractButton* clicked = question_box::exec(box);
    // A null pointer or a button that is not in the list becomes -1. Callers compare with 0, the
    // accepting button, so everything else counts as a refusal.
    const auto it = std::find(list.begin(), list.end(), clicked);
    return it == list.end() ? -1 : int(it - list.begin());
}

}  // namespace hebrew_library

using namespace hebrew_library;

// context_ belongs to the thread that constructs this object, and results from workers are
// delivered on that thread.
HebrewLibrary::HebrewLibrary(Library& library, Notify notify)
    : library(library), notify(std::move(notify)), context_(std::make_unique<QObject>()) {}

// The handler that normally removes the progress window is tied to context_ and goes away with it,
// so a window still open has to be deleted here. The QPointer is null once the window is gone.
HebrewLibrary::~HebrewLibrary() {
    if (window) window->deleteLater();
}

// Shows a progress window, runs work on a worker and calls on_done with its result on the UI
// thread. The signals are connected before the worker starts, so a very short run cannot finish
// unheard. The bridge is released through deleteLater because its last owner may be the worker,
// while the object belongs to the UI thread.
void HebrewLibrary::_run(const QString& label, Work work, OnDone on_done) {
    // The worker keeps its own share of the bridge until it has sent its result, so a later run
    // replacing _bridge never deletes a bridge still in use.
    auto bridge = std::shared_ptr<_Bridge>(new _Bridge, [](_Bridge* b) { b->deleteLater(); });
    auto* dialog = new QProgressDialog(label, QStringLiteral("עצור"), 0, 100);
    dialog->setWindowTitle(brand::APP_NAME);
    dialog->setLayoutDirection(Qt::RightToLeft);
    // Qt would otherwise hold the window back for a few seconds.
    dialog->setMinimumDuration(0);
    // Reaching the maximum must not hide or reset the window, since the run ends only when
    // finished arrives.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // Written by the window on the UI thread and read by the work on its worker, hence atomic;
    // shared because the worker may outlive the window.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(dialog, &QProgressDialog::canceled, context_.get(), [stop] { stop->store(true); });
    QObject::connect(bridge.get(), &_Bridge::progress, dialog, [dialog](int done, int total) {
        // A maximum of 0 would turn the bar into an endless busy indicator, so a total of 0 is
        // shown as 1.
        dialog->setMaximum(std::max(total, 1));
        dialog->setValue(done);
    });
    // With context_ as receiver the result is queued to its thread, and the call is dropped if
    // this object has been destroyed meanwhile.
    QObject::connect(bridge.get(), &_Bridge::finished, context_.get(),
                     [this, dialog, stop, on_done = std::move(on_done)](std::any result) {
                         // Read before close(): closing a QProgressDialog emits canceled, which
                         // would set the flag even for a run that ended by itself.
                         const bool stopped = stop->load();
                         dialog->close();
                         dialog->deleteLater();
                         // Cleared before on_done, which may start the next run, as _confirm does.
                         // Clearing it afterwards would wipe the mark that run has just set.
                         busy = false;
                         // A failed run stops here, so the any_cast in on_done only meets the type
                         // its own work returned.
                         if (result.type() == typeid(std::exception_ptr)) {
                             notify(QStringLiteral("⚠️ משהו השתבש ולא סיימתי. נסה שוב, ואם זה חוזר שלח דיווח 🐞."));
                             return;
                         }
                         on_done(std::move(result), stopped);
                     });
    _bridge = bridge;
    window = dialog;
    dialog->show();
    busy = true;
    worker::start_worker(QStringLiteral("hebrew library"), [bridge, stop, work = std::move(work)] {
        std::any result;
        try {
            // The plain pointer is enough because the surrounding lambda holds a share of the
            // bridge until the work has returned.
            result = work([b = bridge.get()](int done, int total) { Q_EMIT b->progress(done, total); },
                          [stop] { return stop->load(); });
        } catch (...) {
            log::error_current(lcHebLib(), QStringLiteral("hebrew library"));
            // The error travels as an ordinary result, so finished is sent in either case. Without
            // it the window would stay open and busy would stay set.
            result = std::current_exception();
        }
        Q_EMIT bridge->finished(std::move(result));
    });
}

void HebrewLibrary::start(const QString& direction) {
    if (busy) return;
    const QStringList paths = _candidates(library);
    if (paths.isEmpty()) {
        _box(title_of(direction), QStringLiteral("לא מצאתי שירים עם עברית בספרייה."));
        return;
    }
    // Kept for _confirm, because the plan holds only the songs that need a change and the "all
    // fine" message names how many were checked.
    const int checked = int(paths.size());
    _run(QStringLiteral("בודק ") + songs_text(checked) + QStringLiteral(" עם עברית… (רק קורא, לא משנה כלום)"),
         [paths, direction](const hebtag::Progress& progress, const hebtag::Stop& stop) -> std::any {
             return hebtag::plan_library(paths, direction, progress, stop);
         },
         [this, direction, checked](std::any result, bool stopped) {
             // The cast to a reference lets the plan be moved out of the any instead of copied.
             _confirm(direction, std::move(std::any_cast<hebtag::Plan&>(result)), stopped, checked);
         });
}

void HebrewLibrary::_confirm(const QString& direction, hebtag::Plan plan, bool stopped, int checked) {
    // A stopped check has covered only part of the songs, so its partial plan is thrown away
    // rather than offered.
    if (stopped) {
        notify(QStringLiteral("עצרתי. לא שיניתי כלום."));
        return;
    }
    const bool normal = direction == QLatin1String("normal");
    const QString title = title_of(direction);
    if (plan.empty()) {
        const QString what = normal ? QStringLiteral("כבר בעברית רגילה") : QStringLiteral("כבר מותאמים ל-Traktor");
        _box(title, QStringLiteral("בדקתי ") + songs_text(checked) + QStringLiteral(" עם עברית — כולם ") + what +
                        QStringLiteral(". אין מה לשנות."));
        return;
    }
    QStringList lines;
    // At most eight rows serve as examples, which keeps the box short for a plan of thousands.
    for (std::size_t i = 0; i < plan.size() && i < 8; ++i)
        lines << QStringLiteral("• ") + _name(plan[i].old) + QStringLiteral("  ←  ") + _name(plan[i].next);
    const QString info = normal ? QStringLiteral("רק התגים בקבצים משתנים (לא שמות הקבצים). Traktor נשאר כמו שהוא ומציג שמות "
                                                 "קריאים.\nנשמר גיבוי, ואפשר לבטל מהתפריט של האייקון.")
                                : QStringLiteral("רק התגים בקבצים משתנים (לא שמות הקבצים). Traktor יתעדכן כשהוא סגור (אני "
                                                 "מעדכן לבד).\nנשמר גיבוי, ואפשר לבטל מהתפריט של האייקון.");
    const QString n = songs_text(qint64(plan.size()));
    const QString will_change = plan.size() == 1 ? QStringLiteral(" ישתנה") : QStringLiteral(" ישתנו");
    // The default is index 1, the refusal, so pressing Enter by habit writes nothing.
    const int answer = _box(title, n + will_change + QStringLiteral(". דוגמאות (לפני ← אחרי):\n\n") + lines.join(QLatin1Char('\n')),
                            info,
                            {{QStringLiteral("כן, לשנות ") + n, QMessageBox::AcceptRole},
                             {QStringLiteral("ביטול"), QMessageBox::RejectRole}},
                            1);
    if (answer != 0) return;
    // Copies of the work function then share one read-only plan instead of copying its rows. The
    // plan is empty after this move, so the texts that need its size are built above.
    auto shared = std::make_shared<const hebtag::Plan>(std::move(plan));
    _run(QStringLiteral("משנה ") + n + QStringLiteral("…"),
         [shared, direction](const hebtag::Progress& progress, const hebtag::Stop&) -> std::any {
             return hebtag::apply_library(*shared, direction, progress);
         },
         [this, direction](std::any result, bool) {
             // Only the list of written files is used; the backup is found again through
             // last_backup when an undo is asked for.
             _done(direction, std::any_cast<std::pair<QStringList, QString>&>(result).first);
         });
}

void HebrewLibrary::reread_then(const QStringList& done, std::function<void()> then) {
    QPointer<QObject> ctx(context_.get());
    Library* lib = &library;
    worker::start_worker(QStringLiteral("hebrew library re-read"), [lib, done, ctx, then = std::move(then)] {
        try {
            // A failed re-read is only logged and then still follows, because the tags are already
            // written and the DJ has to hear about it.
            lib->add_files(done);
        } catch (const std::exception&) {
            log::error_current(lcHebLib(), QStringLiteral("hebrew library: re-reading the changed songs"));
        }
        if (ctx) QMetaObject::invokeMethod(ctx.data(), then, Qt::QueuedConnection);
    });
}

// The count comes from the files really written, which can be fewer than the question announced.
// The normal direction ends with a hint for Rekordbox, the other goes on to Traktor's collection.
void HebrewLibrary::_done(const QString& direction, const QStringList& done) {
    const QString n = songs_text(done.size());
    if (direction == QLatin1String("normal")) {
        reread_then(done, [this, n] {
            notify(QStringLiteral("החזרתי לעברית רגילה ") + n +
                   QStringLiteral(" ✔ ב-Rekordbox: סמן את השירים ← קליק ימני ← Reload Tag. אפשר לבטל מהתפריט של האייקון."));
        });
    } else {
        reread_then(done, [this, n] { _traktor_note(QStringLiteral("התאמתי ל-Traktor ") + n + QStringLiteral(" ✔")); });
    }
}

void HebrewLibrary::undo() {
    const auto last = hebtag::last_backup();
    if (!last || busy) return;
    // Both values are taken before the run, since undo_library renames the backup and last_backup
    // would no longer find it afterwards.
    const auto [path, direction] = *last;
    const int answer = _box(QStringLiteral("ביטול"), QStringLiteral("להחזיר את כל השירים בדיוק למה שהיה לפני השינוי האחרון?"), {},
                            {{QStringLiteral("כן, לבטל"), QMessageBox::AcceptRole}, {QStringLiteral("לא"), QMessageBox::RejectRole}},
                            1);
    if (answer != 0) return;
    _run(QStringLiteral("מחזיר למה שהיה…"),
         [path](const hebtag::Progress&, const hebtag::Stop&) -> std::any { return hebtag::undo_library(path); },
         [this, direction](std::any result, bool) { _undone(direction, std::any_cast<QStringList&>(result)); });
}

// direction is that of the run being undone. Undoing a normal run ends with a plain message, while
// undoing a Traktor run changes names Traktor has to show and so goes through _traktor_note.
void HebrewLibrary::_undone(const QString& direction, const QStringList& done) {
    const QString head = QStringLiteral("ביטלתי ✔ ") + songs_text(done.size()) +
                         (done.size() == 1 ? QStringLiteral(" חזר למה שהיה.") : QStringLiteral(" חזרו למה שהיה."));
    if (direction == QLatin1String("normal")) {
        reread_then(done, [this, head] { notify(head); });
    } else {
        reread_then(done, [this, head] { _traktor_note(head); });
    }
}

// Ends a Traktor run or its undo with a single message whose tail depends on the collection:
// Traktor is open, the patch failed, it was put off, or it was made. The names were queued when
// the songs were written, so the first three cases can leave them for later.
void HebrewLibrary::_traktor_note(const QString& head) {
    if (sysutil().process_running(QStringLiteral("traktor"))) {
        notify(head + QStringLiteral(" ב-Traktor השמות יתעדכנו כשתסגור אותו (אני מעדכן לבד)."));
        return;
    }
    hebtag::apply_to_traktor_later(context_.get(), QStringLiteral("hebrew -> Traktor collection"),
                                   [this, head](std::optional<hebtag::Patched> n) {
                                       if (!n) {
                                           // Logged; the names stay queued for the next patch.
                                           notify(head);
                                           return;
                                       }
                                       if (n->put_off) {
                                           notify(head + QStringLiteral(" ב-Traktor השמות יתעדכנו בהמשך (אני מעדכן לבד)."));
                                           return;
                                       }
                                       // The patch may have rewritten the collection, so the
                                       // library looks at it again before the message goes out.
                                       library.reload_nml_if_changed();
                                       notify(head + QStringLiteral(" עודכן גם ב-Traktor (") + QString::number(n->updated) +
                                              QStringLiteral(")."));
                                   });
}

// Reads the newest backup at each call, the same one undo would take, so the label and the action
// name the same run.
std::optional<QString> HebrewLibrary::undo_label() const {
    const auto last = hebtag::last_backup();
    if (!last) return std::nullopt;
    return QStringLiteral("↶ בטל: ") + (last->second == QLatin1String("normal")
                                            ? QStringLiteral("החזרת עברית רגילה לכל הספרייה")
                                            : QStringLiteral("התאמה ל-Traktor של כל הספרייה"));
}

void HebrewLibrary::offer_for_rekordbox() {
    const int answer = _box(
        QStringLiteral("Rekordbox"), QStringLiteral("Rekordbox מציג עברית רגילה, ושירים שהפכת בשביל Traktor ייראו בו הפוכים."),
        QStringLiteral("להחזיר עברית רגילה בכל הספרייה? (Traktor נשאר כמו שהוא; אפשר גם אחר כך מהתפריט של האייקון)"),
        {{QStringLiteral("כן, לבדוק את הספרייה"), QMessageBox::AcceptRole}, {QStringLiteral("לא עכשיו"), QMessageBox::RejectRole}},
        1);
    // Agreeing only starts the check; _confirm asks again before any file is written.
    if (answer == 0) start(QStringLiteral("normal"));
}

}  // namespace quarlo
