#pragma once
// The body of the settings window's performance page: a check button, the result of the last
// check, suggestions of programs to close with their close buttons, and the safety line. A check
// runs on a worker thread; closing always asks first, and forcing asks again.
#include "sysload/sysload.h"

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QFrame;
class QLabel;
class QLayout;
class QPushButton;
class QVBoxLayout;

namespace quarlo {

class PerfPanel : public QWidget {
    Q_OBJECT
public:
    // The host's building blocks: a card (title, sentence, controls) and a button (text, action,
    // kind such as "primary").
    using CardFn = std::function<QFrame*(const QString& title, const QString& text, const QList<QWidget*>& controls)>;
    using ButtonFn = std::function<QPushButton*(const QString& text, std::function<void()> fn, const QString& kind)>;

    PerfPanel(CardFn card, ButtonFn button, QWidget* parent = nullptr);

    void check();
    void close_apps(const std::vector<sysload::App>& apps);
    void _show(const sysload::Report& rep);
    void _recommend(const sysload::Report& rep);
    void _after_close(const std::vector<sysload::App>& sent, const std::vector<sysload::App>& failed);

    static QString _fmt_mem(double mb);
    static QString whole(double x);

    ButtonFn _button;
    std::optional<sysload::Report> report;
    bool busy = false;
    QPushButton* check_btn = nullptr;
    QFrame* result = nullptr;
    QVBoxLayout* rlay = nullptr;
    QFrame* recs = nullptr;
    QVBoxLayout* clay = nullptr;

    // What the panel runs through; tests script them.
    std::function<sysload::Report()> sampler = [] { return sysload::sample(); };
    std::function<bool(const QString& title, const QString& text, const QString& yes, const QString& no, int icon)> ask;
    int close_wait_ms = 6000;

    static inline const QString GREEN = QStringLiteral("#8FD18B");
    static inline const QString AMBER = QStringLiteral("#E8C26A");
    static inline const QString RED = QStringLiteral("#E8907A");

private:
    QLabel* _label(const QString& text, const QString& obj = {}, const QString& color = {}, bool bold = false);
    static void _clear(QLayout* lay);
    bool _ask(const QString& title, const QString& text, const QString& yes, const QString& no, int icon);
};

}  // namespace quarlo
