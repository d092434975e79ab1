#pragma once
// The duplicates window (scan, review with check boxes, move the marked copies to review folders)
// and the tray actions around it (count, open, put back, send to the trash).
#include "duplicates/duplicates.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace quarlo {

class Library;
class Settings;

namespace dup_dialog {

// A byte count as a short decimal size text: "1.23 GB", "99 MB".
QString gb(std::int64_t n);

// (kind, heading) in the order the sections appear.
const std::vector<std::pair<QString, QString>>& SECTIONS();
// The label of a search phase; the phase's own name when it has none.
QString phase_label(const QString& phase);

// A question with the given yes button and "ביטול", which is the default so Enter answers no.
// Tests replace it.
using Ask = std::function<bool(QWidget* parent, const QString& title, const QString& text, const QString& yes)>;
Ask& ask();
// The result box after a move; true when "open the folder" was chosen. Tests replace it.
using Tell = std::function<bool(QWidget* parent, const QString& title, const QString& text)>;
Tell& tell();
// Opens a folder in the file manager. Tests replace it.
std::function<void(const QUrl&)>& open_url();
// Moves the marked copies; duplicates::move unless a test replaces it.
using Mover = std::function<duplicates::MoveResult(const QStringList& paths, const std::function<void(int, int)>& progress)>;
Mover& mover();

// True while a move of marked copies runs anywhere in the program.
bool moving();

}  // namespace dup_dialog

using ScanResult = std::optional<std::vector<duplicates::GroupPtr>>;

// Carries the scan's reports from its worker thread to the window; lives on the UI thread and is
// deleted there once the scan has sent its last signal.
class DupBridge : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void progress(int done, int total, QString phase);
    void finished(quarlo::ScanResult result);
};

class DuplicatesDialog : public QDialog {
    Q_OBJECT
public:
    using Notify = std::function<void(const QString&)>;
    DuplicatesDialog(Library& library, Notify notify = {}, const Settings* settings = nullptr, QWidget* parent = nullptr);
    ~DuplicatesDialog() override;

    // The copies that would move now, each once.
    std::vector<duplicates::CopyPtr> marked() const;
    void _fill();
    void _update_summary();
    void do_move();
    QString _other_dj_warning() const;

    void _on_progress(int done, int total, const QString& phase);
    void _on_found(const ScanResult& result);
    void _on_check(QTreeWidgetItem* item, int column);
    void _stop();

    Library& library;
    Notify notify;
    const Settings* settings;
    QLabel* info;
    QProgressBar* bar;
    QTreeWidget* tree;
    QLabel* summary;
    QPushButton* move_btn;
    QPushButton* stop_btn;
    bool _busy = false;
    std::vector<duplicates::GroupPtr> groups;
    std::shared_ptr<DupBridge> bridge;
    std::vector<std::tuple<QTreeWidgetItem*, duplicates::CopyPtr, duplicates::GroupPtr>> items;

    // Shared with the scan job, which may outlive the window.
    struct ScanState {
        std::atomic<bool> stopped{false};
        std::atomic<bool> dj_known{true};  // Traktor's collection was known to the search
    };
    std::shared_ptr<ScanState> scan_state;
    bool stopped() const { return scan_state->stopped.load(); }

private:
    void _scan();
};

// The duplicate-song entries of the tray menu and the settings window.
class DuplicatesMenu {
public:
    DuplicatesMenu(Library& library, DuplicatesDialog::Notify notify, const Settings* settings = nullptr);

    void search();
    std::pair<std::int64_t, std::int64_t> waiting() const;
    void open_folder();
    bool _ask(const QString& title, const QString& text, const QString& yes);
    void undo_all();
    void delete_all();

    Library& library;
    DuplicatesDialog::Notify notify;
    const Settings* settings;
};

}  // namespace quarlo
