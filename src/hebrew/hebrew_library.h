#pragma once
// The whole-library Hebrew runs as the DJ meets them: the songs worth checking are picked from
// the library, checked on a worker behind a progress window that can stop the check, shown as
// examples in a question before anything is written, changed with a backup, and undone run by
// run. The tray menu, the settings window and the one-time Rekordbox offer share one object.
#include "hebrew/library_run.h"
#include "library/track.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QProgressDialog;

Q_DECLARE_METATYPE(std::any)

namespace quarlo {

class Library;

namespace hebrew_library {

// Direction to the label of its run: the subject of its boxes and, with "…", its menu entry.
inline const std::map<QString, QString> TITLES = {
    {QStringLiteral("normal"), QStringLiteral("↩ החזר עברית רגילה לכל הספרייה")},
    {QStringLiteral("traktor"), QStringLiteral("🔄 התאם ל-Traktor את כל הספרייה")},
};
// The label of a direction; any text but "normal" is the Traktor direction.
QString title_of(const QString& direction);

// The files of this computer whose name, title, artist or album holds Hebrew, in the given order.
QStringList _candidates(const std::vector<TrackPtr>& tracks);
QStringList _candidates(const Library& library);

// "artist - title", or whichever of the two is not empty.
QString _name(const hebtag::TagMap& tags);

// A count grouped by thousands with commas: 1,234.
QString count_text(qint64 n);

using Buttons = std::vector<std::pair<QString, QMessageBox::ButtonRole>>;
// Asks in a box over the DJ software and returns the index of the button clicked, -1 for none
// of them (Esc, the close button, an offer that stepped back for the search window).
int _box(const QString& title, const QString& text, const QString& info = {},
         const Buttons& buttons = {{QStringLiteral("אישור"), QMessageBox::AcceptRole}}, int default_button = 0);
// What _box runs; tests install their own answerer.
using Answerer = std::function<int(const QString& title, const QString& text, const QString& info, const Buttons& buttons,
                                   int default_button)>;
Answerer& answerer();
// The real box.
int show_box(const QString& title, const QString& text, const QString& info, const Buttons& buttons, int default_button);

}  // namespace hebrew_library

// Carries one run's progress and its result from the worker to the UI thread, where it lives.
class _Bridge : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void progress(int done, int total);
    // The work's result, or the std::exception_ptr of the error that ended it; sent once.
    void finished(std::any result);
};

class HebrewLibrary {
public:
    using Notify = std::function<void(const QString&)>;
    // Does no work.
    HebrewLibrary(Library& library, Notify notify);
    ~HebrewLibrary();
    HebrewLibrary(const HebrewLibrary&) = delete;
    HebrewLibrary& operator=(const HebrewLibrary&) = delete;

    // A whole-library run in `direction`; ignored while one is busy.
    void start(const QString& direction);
    // Asks, then undoes the newest run that was not undone; ignored while busy.
    void undo();
    // The text of the undo entry; none when nothing can be undone.
    std::optional<QString> undo_label() const;
    void offer_for_rekordbox();

    using Work = std::function<std::any(const hebtag::Progress& progress, const hebtag::Stop& stop)>;
    using OnDone = std::function<void(std::any result, bool stopped)>;
    void _run(const QString& label, Work work, OnDone on_done);
    void _confirm(const QString& direction, hebtag::Plan plan, bool stopped, int checked);
    void _done(const QString& direction, const QStringList& done);
    void _undone(const QString& direction, const QStringList& done);
    void _traktor_note(const QString& head);

    Library& library;
    Notify notify;
    bool busy = false;
    std::shared_ptr<_Bridge> _bridge;
    // The progress window of the run under way, for the tests.
    QPointer<QProgressDialog> window;

private:
    // The library re-reads the written files on a worker; `then` follows on the UI thread.
    void reread_then(const QStringList& done, std::function<void()> then);
    // The target of calls that come back from workers; gone with this object.
    std::unique_ptr<QObject> context_;
};

}  // namespace quarlo
