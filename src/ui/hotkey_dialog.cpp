/*
 * Records a key combination in a modal window and passes it to a hook that takes or refuses it. A
 * press goes through event() to keyPressEvent(), which keeps the combination and enables saving if
 * allowed() agrees; _save() then asks _sure() about a common use and calls set_hotkey, and the
 * window closes only when that answers true. The subclasses change texts and rules, not this path.
 * Live shortcuts stay paused from the end of construction until done(). The dialog holds its
 * action table by reference, so the choose functions keep the table alive around it.
 */
#include "ui/hotkey_dialog.h"

#include "core/settings.h"
#include "os/sysutil.h"
#include "brand/brand.h"
#include "os/hotkeys.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarlo {
namespace {

// The right-to-left mark, put before a text so that one starting with Latin letters or a sign is
// still laid out from the right.
const QString RLM = QStringLiteral("\u200F");

// The hint is left out, so the constructor falls back to its general one with examples.
// TagKeyDialog borrows the last text too.
HotkeyDialog::Texts search_texts() {
    return {QStringLiteral("קיצור לחיפוש"), hotkeys::DEFAULT, std::nullopt,
            QStringLiteral("⚠️ Tab לבד היה תופס את Tab בכל התוכנות. את Tab אפשר לבחור בקיצור השני, שעובד רק בתוך "
                           "תוכנת התקלוט.")};
}

}  // namespace

HotkeyDialog::HotkeyDialog(RecorderHooks& hooks, QWidget* parent) : HotkeyDialog(hooks, parent, search_texts()) {}

HotkeyDialog::HotkeyDialog(RecorderHooks& hooks, QWidget* parent, const Texts& texts)
    : QDialog(parent), h(hooks), texts_(texts) {
    setWindowTitle(brand::APP_NAME + QStringLiteral(" · ") + texts_.title);
    setWindowIcon(brand::app_icon());
    setLayoutDirection(Qt::RightToLeft);
    setStyleSheet(h.style_sheet);
    setMinimumWidth(460);
    // The dialog itself can hold the focus, since the buttons made by _btn() refuse it.
    setFocusPolicy(Qt::StrongFocus);

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(24, 20, 24, 18);
    lay->setSpacing(12);

    auto* heading = new QLabel(RLM + QStringLiteral("הקש עכשיו את הקיצור החדש"), this);
    heading->setObjectName(QStringLiteral("cardTitle"));
    lay->addWidget(heading);

    // The second mark stands between two Latin combinations. Without it Alt+Space and Ctrl+Shift+F
    // would join into one left-to-right run and appear in swapped order.
    const QString hint = texts_.hint ? RLM + *texts_.hint
                                     : RLM + QStringLiteral("לדוגמה Alt+Space, ") + RLM +
                                           QStringLiteral("Ctrl+Shift+F או F5. צריך מקש שינוי (Ctrl / Alt / Shift / Win) "
                                                          "יחד עם רווח, אות או ספרה, או מקש F לבד.");
    auto* hint_label = new QLabel(hint, this);
    hint_label->setObjectName(QStringLiteral("cardText"));
    hint_label->setWordWrap(true);
    lay->addWidget(hint_label);

    shown = new QLabel(h.hotkey_label(), this);
    shown->setAlignment(Qt::AlignCenter);
    shown->setStyleSheet(QStringLiteral("font-size: 26px; font-weight: 600; padding: 14px; border-radius: 10px;"
                                        "background: #0E0D0C; border: 1px solid #4A4030;"));
    lay->addWidget(shown);

    msg = new QLabel(QString(), this);
    msg->setObjectName(QStringLiteral("status"));
    msg->setWordWrap(true);
    lay->addWidget(msg);

    auto* row = new QHBoxLayout;
    save = _btn(QStringLiteral("שמור"), [this] { _save(); }, QStringLiteral("primary"));
    // Nothing is recorded yet; keyPressEvent() switches the button on and off with each recorded
    // combination.
    save->setEnabled(false);
    row->addWidget(save);
    row->addWidget(_btn(QStringLiteral("חזרה ל-") + hotkeys::label(texts_.default_spec), [this] { _default(); }));
    row->addStretch(1);
    row->addWidget(_btn(QStringLiteral("ביטול"), [this] { reject(); }));
    lay->addLayout(row);

    // Nothing after this can fail, so a failed construction never leaves the shortcuts paused with
    // no done() to restore them.
    h.hotkey_pause(true);
}

bool HotkeyDialog::allowed(const QString& s) const { return hotkeys::global_ok(s); }

QString HotkeyDialog::refused() const {
    return QStringLiteral("⚠️ הקיצור ") + hotkeys::label(shortcut.value_or(QString())) +
           QStringLiteral(" תפוס על ידי תוכנה אחרת. נסה קיצור אחר.");
}

bool HotkeyDialog::_sure(const QString& use) {
    const QString shown_spec = hotkeys::label(shortcut.value_or(QString()));
    QMessageBox box(this);
    box.setWindowTitle(brand::APP_NAME);
    box.setWindowIcon(brand::app_icon());
    box.setIcon(QMessageBox::Question);
    box.setText(RLM + QStringLiteral("בטוח שאתה רוצה את ") + shown_spec + QStringLiteral("?"));
    box.setInformativeText(RLM + shown_spec + QStringLiteral(" משמש בדרך כלל ל") + use +
                           QStringLiteral(". אם תבחר בו, הוא יפתח את החיפוש של ") + brand::APP_NAME +
                           QStringLiteral(" במקום זה, בכל התוכנות במחשב, כל עוד ") + brand::APP_NAME +
                           QStringLiteral(" פתוח."));
    QPushButton* yes = box.addButton(QStringLiteral("כן, לבחור בו"), QMessageBox::YesRole);
    box.addButton(QStringLiteral("לא"), QMessageBox::NoRole);
    box.exec();
    // Only the yes button counts: closing the box or pressing Escape is a no, and _save() then
    // stores nothing.
    return box.clickedButton() == yes;
}

// accept() and reject() both end here, so saving, cancelling, Escape and closing the window all
// restore the live shortcuts. After a save, set_hotkey has already run by then.
void HotkeyDialog::done(int r) {
    h.hotkey_pause(false);
    QDialog::done(r);
}

bool HotkeyDialog::event(QEvent* e) {
    // Tab and Shift+Tab would move the focus before reaching the key handler; here they are keys
    // to record like any other.
    if (e->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(e));
        return true;
    }
    // Nor may an application shortcut take a combination the user is recording.
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the combination as an ordinary key press, which
        // the branch above records.
        e->accept();
        return true;
    }
    return QDialog::event(e);
}

void HotkeyDialog::keyPressEvent(QKeyEvent* e) {
    // Plain Escape cancels through QDialog and so cannot be recorded. No other key is passed on,
    // which keeps Enter from pressing a button.
    if (e->key() == Qt::Key_Escape) {
        QDialog::keyPressEvent(e);
        return;
    }
    const std::optional<QString> candidate = hotkeys::from_qt(e->key(), e->modifiers());
    // A press that gives no shortcut leaves the last recorded one, its label and the status line
    // as they were.
    if (!candidate) return;
    // The combination is kept and shown even when it is not allowed, so the user sees what the
    // message is about; the disabled button is what holds it back.
    shortcut = *candidate;
    shown->setText(hotkeys::label(*shortcut));
    if (!allowed(*shortcut)) {
        save->setEnabled(false);
        msg->setText(texts_.not_allowed);
        return;
    }
    save->setEnabled(true);
    // A common use only warns at this point, and the question follows on save. With no common use
    // the empty text clears an earlier message.
    const std::optional<QString> use = hotkeys::common_use(*shortcut);
    msg->setText(use ? QStringLiteral("⚠️ הקיצור הזה משמש בדרך כלל ל") + *use + QStringLiteral(".") : QString());
}

QPushButton* HotkeyDialog::_btn(const QString& text, const std::function<void()>& fn, const QString& kind) {
    auto* b = new QPushButton(RLM + text, this);
    // A click must not move the focus to the button, or Space and Tab would act on it instead of
    // being recorded.
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoDefault(false);
    // The object name is what the style sheet can select the button by, as with "primary" for the
    // save button.
    if (!kind.isEmpty()) b->setObjectName(kind);
    connect(b, &QPushButton::clicked, this, fn);
    return b;
}

void HotkeyDialog::_save() {
    if (!shortcut) return;
    // Asked before set_hotkey, so a no changes nothing and the window stays open for another try.
    if (const auto use = hotkeys::common_use(*shortcut); use && !_sure(*use)) return;
    if (h.set_hotkey(*shortcut)) accept();
    else msg->setText(refused());
}

// Saves at once, without a key press and without asking allowed(), so here it is set_hotkey that
// accepts or refuses the default.
void HotkeyDialog::_default() {
    shortcut = texts_.default_spec;
    _save();
}

DjKeyDialog::DjKeyDialog(RecorderHooks& hooks, QWidget* parent)
    : HotkeyDialog(hooks, parent,
                   {QStringLiteral("מקש פתיחה בתוך תוכנת התקלוט"), hotkeys::DJ_KEY_DEFAULT,
                    QStringLiteral("המקש עובד רק כשתוכנת התקלוט מקדימה, ושם הוא לא יגיע אליה. אפשר Tab, מקש F לבד, או "
                                   "מקש שינוי יחד עם רווח, אות או ספרה."),
                    QStringLiteral("⚠️ זה כבר הקיצור הראשי לחיפוש. בחר מקש אחר.")}) {}

// Both sides are normalised, so two spellings of one combination count as equal. The base rule is
// not consulted, which is what lets Tab alone be chosen for this key.
bool DjKeyDialog::allowed(const QString& s) const {
    return hotkeys::normal(s) != hotkeys::normal(h.main_spec.value_or(QString()));
}

QString DjKeyDialog::refused() const {
    return QStringLiteral("⚠️ ") + hotkeys::label(shortcut.value_or(QString())) +
           QStringLiteral(" תפוס על ידי תוכנה אחרת, או שהוא כבר הקיצור הראשי. נסה מקש אחר.");
}

TagKeyDialog::TagKeyDialog(RecorderHooks& hooks, QWidget* parent)
    : HotkeyDialog(hooks, parent,
                   {QStringLiteral("קיצור ל-Tag List"), DEFAULT,
                    QStringLiteral("הקש את הקיצור שהגדרת ב-Rekordbox לפעולה Add selected tracks to Tag List. צריך Ctrl "
                                   "או Alt יחד עם אות או ספרה."),
                    search_texts().not_allowed}) {}

// A refusal here comes from tag_key_ok() and not from another program holding the key, hence the
// different text.
QString TagKeyDialog::refused() const {
    return QStringLiteral("⚠️ ") + hotkeys::label(shortcut.value_or(QString())) + QStringLiteral(" לא מתאים כאן. בחר קיצור אחר.");
}

// Replaces the base class's question with a message. The false makes _save() stop before
// set_hotkey, with the window still open.
bool TagKeyDialog::_sure(const QString& use) {
    msg->setText(QStringLiteral("⚠️ ") + hotkeys::label(shortcut.value_or(QString())) + QStringLiteral(" משמש בדרך כלל ל") +
                 use + QStringLiteral(". בחר קיצור אחר."));
    return false;
}

}  // namespace quarlo

namespace quarlo::hotkey_dialog {

bool choose(HotkeyDialog& window) {
    // Modal from the first show: exec() does not make a window that is already shown modal.
    window.setWindowModality(Qt::ApplicationModal);
    // Shown before exec() so that raising and activating have a visible window to work on; exec()
    // then blocks until done() sets the result.
    window.show();
    window.raise();
    // Keys pressed next must reach the window even when the program was not in front.
    sysutil().activate_widget(window);
    return window.exec() == QDialog::Accepted;
}

bool choose(const ShortcutHooks& hooks, QWidget* parent) {
    // Declared before the window, so it is destroyed after it and the window's reference stays
    // valid.
    RecorderHooks table{hooks.hotkey_label, hooks.set_hotkey, hooks.hotkey_pause, std::nullopt, hooks.style_sheet};
    HotkeyDialog window(table, parent);
    return choose(window);
}

bool choose_dj_key(const ShortcutHooks& h, Settings& settings, QWidget* parent) {
    // The DJ key's label and setter fill the general slots, so the base class need not know which
    // key it records. The search shortcut is read once, on opening, for allowed() to compare with.
    RecorderHooks table{h.dj_key_label, h.set_dj_key, h.hotkey_pause, settings.text("hotkey"), h.style_sheet};
    DjKeyDialog window(table, parent);
    return choose(window);
}

bool choose_tag_key(Settings& settings, QWidget* parent, const QString& style_sheet) {
    const std::string name = sysutil().rb_tag_setting().toStdString();
    RecorderHooks table;
    // The lambdas capture locals by reference, which holds because choose() returns before this
    // function does.
    table.hotkey_label = [&] { return hotkeys::label(hotkeys::tag_key(settings, sysutil())); };
    table.set_hotkey = [&](const QString& shortcut) {
        // The final check, which also covers the default button, since that path skips allowed().
        if (!tag_key_ok(shortcut)) return false;
        // Saving the same key again still succeeds and closes the window, but leaves
        // "rb_tag_ready" alone, so an unchanged key is not explained again.
        if (shortcut != settings.text(name)) {
            settings.set(name, shortcut.toStdString());
            // The new key must be set in Rekordbox too: the deck loader explains it once more.
            settings.set("rb_tag_ready", false);
        }
        return true;
    };
    // An empty function would throw when the constructor or done() calls it, so a hook that does
    // nothing is needed.
    table.hotkey_pause = [](bool) {};
    table.style_sheet = style_sheet;
    TagKeyDialog window(table, parent);
    return choose(window);
}

bool tag_key_ok(const QString& shortcut) {
    const hotkeys::Shortcut s = hotkeys::parse(shortcut);
    // A key name of two or more characters fails the first test. Shift may be added to Ctrl or Alt
    // but is not enough alone.
    return s.key.size() == 1 && (s.has(hotkeys::Ctrl) || s.has(hotkeys::Alt)) && !s.has(hotkeys::Cmd) &&
           !hotkeys::common_use(shortcut);
}

}  // namespace quarlo::hotkey_dialog
