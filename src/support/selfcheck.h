#pragma once
// The self-check window: steps aside so the DJ software can be seen, takes one picture of it,
// runs the probes on a worker thread and shows their rows with a coloured summary; checks again
// on request, copies itself as a picture and passes its rows on as a fault report. One window
// serves the whole run of the program.
#include "support/probes.h"

#include <QDialog>
#include <functional>
#include <map>

class QGridLayout;
class QLabel;
class QPushButton;

namespace quarlo {

class DeckLoader;
class Library;
class SearchPopup;
class Settings;
class TelegramSource;

class SelfCheck : public QDialog {
    Q_OBJECT
public:
    SelfCheck(Settings& settings, Library& library, TelegramSource* telegram, DeckLoader* loader, SearchPopup* popup);

    void start();
    void look(int no);
    // On the worker thread: the reading, the probes in order and the technical line.
    void work(int no, std::optional<ScreenShot> shot, std::optional<selfcheck::LoaderSpots> spots);
    void show_rows(int no, const selfcheck::Rows& rows, const QString& tech);
    void fill(const QString& head, const selfcheck::Rows& rows, const QString& tech);
    void _buttons(bool on);
    void copy_picture();
    void send_bug();

    Settings& settings;
    Library& library;
    TelegramSource* telegram;
    DeckLoader* loader;
    SearchPopup* popup;
    int run_no = 0;
    selfcheck::Rows rows;
    QLabel* head = nullptr;
    QGridLayout* grid = nullptr;
    QLabel* tech = nullptr;
    QPushButton* again = nullptr;
    QPushButton* copy = nullptr;
    QPushButton* bug = nullptr;

    // What a run uses; tests put scripted ones here.
    std::function<std::optional<ScreenShot>()> capture;
    std::function<std::optional<LookResult>(const ScreenShot&)> analysis;
    std::function<selfcheck::Rows()> net_probe;
    std::function<void(Settings&, const QString&)> open_bug;
    int step_aside_ms = 700;
};

namespace selfcheck {

inline const std::map<QString, QString> COLORS{
    {OK, QStringLiteral("#2FB562")}, {WARN, QStringLiteral("#D9A520")}, {BAD, QStringLiteral("#FF5B4D")}};

// Opens the one self-check window (built at the first call, with these objects; later calls
// reuse it and ignore theirs) and starts a run; the window shows about 700 ms later.
void open_dialog(Settings& settings, Library& library, TelegramSource* telegram, DeckLoader* loader, SearchPopup* popup);
// The window, once opened; none before.
SelfCheck* _open();

}  // namespace selfcheck
}  // namespace quarlo
