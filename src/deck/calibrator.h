#pragma once
// The calibration overlay and the toast: small rounded boxes in the search window's colours at
// the top of the primary screen. The calibrator counts down 5 seconds while the DJ rests the
// mouse on a deck (or on Traktor's Preparation slot), then saves the cursor position as that
// target's calibrated point; it lets the mouse through and never takes the focus, so the DJ
// program stays the active window. The toast shows a short text for a while.
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

namespace quarlo {

class Settings;

class Calibrator : public QWidget {
    Q_OBJECT
public:
    explicit Calibrator(Settings& settings);

    // 0 deck A, 1 deck B, 2 the preparation list; starts the countdown again at 5 seconds.
    void start(int deck);
    void _render();
    void _tick();

    Settings& settings;
    QLabel* label = nullptr;
    QTimer* timer = nullptr;
    int deck = 0;
    int left = 0;

Q_SIGNALS:
    void done(const QString& text);
};

class Toast : public QWidget {
    Q_OBJECT
public:
    Toast();

    void show_text(const QString& text, int ms = 4500);

    QLabel* label = nullptr;
    QTimer* timer = nullptr;
};

}  // namespace quarlo
