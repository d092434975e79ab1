#include "server/update_windows.h"

#include "brand/brand.h"
#include "brand/question_box.h"
#include "os/sysutil.h"
#include "server/server.h"
#include "server/updater.h"
#include "util/log.h"
#include "util/worker.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <optional>

namespace {
QUARLO_LOGGER(lcUpdateWindows, "quarlo.updater")
}

namespace quarlo {
namespace {

QString text_of(const nlohmann::ordered_json& rel, const char* key) {
    if (!rel.is_object()) return {};
    const auto it = rel.find(key);
    return it != rel.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString strip_leading(const QString& s) {
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) ++i;
    return s.mid(i);
}

// The release page, when the record names one that may be opened.
std::optional<QUrl> release_page(const nlohmann::ordered_json& rel) {
    const QString url = text_of(rel, "url");
    if (url.isEmpty()) return std::nullopt;
    if (!updater::url_ok(url)) {
        qCInfo(lcUpdateWindows, "update: the release page is not an https address, not opened");
        return std::nullopt;
    }
    return QUrl(url);
}

}  // namespace

Updater::Updater(QCoreApplication& app)
    : app(app),
      ask([](QMessageBox& box) { return question_box::exec(box); }),
      open_url([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      quit([&app] { app.quit(); }),
      can_self_update([] { return updater::can_self_update(); }),
      arm([&app](int ms, std::function<void()> fn) { QTimer::singleShot(ms, &app, std::move(fn)); }) {}

bool Updater::offer(const Json& rel) {
    const QString ver = text_of(rel, "version");
    if (!server::version_ok(ver)) {
        qCInfo(lcUpdateWindows, "update: the release record is malformed, nothing offered");
        return false;
    }
    QMessageBox box;
    box.setWindowTitle(brand::APP_NAME);
    box.setWindowIcon(brand::app_icon());
    box.setText(QStringLiteral("יש גרסה חדשה: ") + ver);
    box.setInformativeText(strip_leading(text_of(rel, "notes") + QStringLiteral("\n\n")) +
                           QStringLiteral("העדכון לוקח פחות מדקה. ההגדרות והטלגרם נשארים."));
    QPushButton* now = box.addButton(QStringLiteral("עדכן עכשיו"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("אחר כך"), QMessageBox::RejectRole);
    if (ask(box) != now) return false;
    // Asked at the click, not when the box opened.
    if (can_self_update() && !text_of(rel, "sha256").isEmpty()) {
        start(rel);
        return true;
    }
    if (const auto page = release_page(rel)) open_url(*page);
    return false;
}

void Updater::start(const Json& rel) {
    if (busy) return;
    busy = true;
    rel_ = rel;
    version = text_of(rel, "version");

    if (dlg) dlg->deleteLater();
    dlg = new QProgressDialog(QStringLiteral("מוריד את הגרסה החדשה…"), QStringLiteral("ביטול"), 0, 100);
    dlg->setWindowTitle(brand::APP_NAME);
    dlg->setWindowIcon(brand::app_icon());
    dlg->setLayoutDirection(Qt::RightToLeft);
    dlg->setMinimumDuration(0);
    dlg->setAutoClose(false);
    dlg->setAutoReset(false);
    dlg->setValue(0);
    dlg->setWindowModality(Qt::NonModal);

    cancelled = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(dlg, &QProgressDialog::canceled, dlg, [flag = cancelled] { flag->store(true); });

    // The carrier may outlive this run on the worker thread; it is deleted on the UI thread.
    sig = std::shared_ptr<_Sig>(new _Sig, [](_Sig* s) { s->deleteLater(); });
    QObject::connect(sig.get(), &_Sig::progress, dlg, &QProgressDialog::setValue);
    QObject::connect(sig.get(), &_Sig::done, sig.get(), [this](const QString& path, const QString& err) { _finish(path, err); });

    worker::start_worker(QStringLiteral("update download"), [rel, carrier = sig, flag = cancelled, timeout = read_timeout] {
        updater::DownloadOptions options;
        options.read_timeout = timeout;
        options.cancelled = flag.get();
        options.progress = [&carrier](int percent) { Q_EMIT carrier->progress(percent); };
        const updater::Outcome out = updater::download(rel, options);
        Q_EMIT carrier->done(out.path, out.err);
    });
    dlg->show();
}

void Updater::warn(const QString& text) {
    QMessageBox box(QMessageBox::Warning, brand::APP_NAME, text, QMessageBox::Ok);
    box.setWindowIcon(brand::app_icon());
    ask(box);
}

void Updater::_finish(const QString& path, const QString& err) {
    // A cancel that came after the worker's last look still counts.
    const bool user_cancelled = cancelled->load();
    busy = false;
    if (dlg) {
        QObject::disconnect(dlg, &QProgressDialog::canceled, nullptr, nullptr);  // closing it is no cancel
        dlg->close();
        dlg->deleteLater();
    }
    if (err == QLatin1String("cancel") || user_cancelled) return;
    if (!err.isEmpty()) {
        warn(err == QLatin1String("bad")
                 ? QStringLiteral("הקובץ שירד לא עבר את בדיקת האבטחה, אז לא התקנתי אותו. נסה שוב מאוחר יותר.")
                 : QStringLiteral("ההורדה לא הצליחה (אין אינטרנט?). נסה שוב מ-⚙ ← כללי ← בדוק עכשיו."));
        return;
    }
    updater::_mark_updated(version);
    note = new QProgressDialog(QStringLiteral("מתקין את הגרסה החדשה…\nהתוכנה תיסגר ותיפתח מחדש בעוד כחצי דקה, ותודיע לך כשהעדכון הסתיים."),
                               QString(), 0, 0);
    note->setCancelButton(nullptr);
    note->setWindowTitle(brand::APP_NAME);
    note->setWindowIcon(brand::app_icon());
    note->setLayoutDirection(Qt::RightToLeft);
    note->setMinimumDuration(0);
    note->setWindowModality(Qt::NonModal);
    note->show();
    arm(3000, [this, path] { run(path); });
}

void Updater::run(const QString& path) {
    qCInfo(lcUpdateWindows, "update: running %s silently and quitting", qUtf8Printable(path));
    bool started = false;
    try {
        started = sysutil().start_detached(
            path, {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
                   QStringLiteral("/CLOSEAPPLICATIONS")});
    } catch (...) {
        log::error_current(lcUpdateWindows(), QStringLiteral("update: start the installer"));
    }
    if (started) {
        quit();
        return;
    }
    // The program stays as it was: no note, no mark that would announce an update at the next
    // start, and the release page as the way on.
    qCWarning(lcUpdateWindows, "update: the installer could not be started");
    if (note) {
        note->close();
        note->deleteLater();
    }
    QFile::remove(updater::MARK());
    const auto page = release_page(rel_);
    QMessageBox box(QMessageBox::Warning, brand::APP_NAME,
                    QStringLiteral("לא הצלחתי להפעיל את ההתקנה של הגרסה החדשה. התוכנה ממשיכה לעבוד כרגיל."),
                    QMessageBox::NoButton);
    box.setWindowIcon(brand::app_icon());
    box.setLayoutDirection(Qt::RightToLeft);
    QPushButton* open = nullptr;
    if (page) {
        box.setInformativeText(QStringLiteral("אפשר להוריד את הגרסה החדשה מדף ההורדה."));
        open = box.addButton(QStringLiteral("לדף ההורדה"), QMessageBox::AcceptRole);
    }
    box.addButton(QStringLiteral("סגור"), QMessageBox::RejectRole);
    if (ask(box) == open && open && page) open_url(*page);
}

QMessageBox* show_updated(const QString& version) {
    auto* box = new QMessageBox;
    box->setWindowTitle(brand::APP_NAME);
    box->setWindowIcon(brand::app_icon());
    box->setIcon(QMessageBox::Information);
    box->setText(QStringLiteral("✔ העדכון הסתיים — ") + brand::APP_NAME + QStringLiteral(" עכשיו בגרסה ") + version);
    box->setInformativeText(QStringLiteral("ההגדרות והטלגרם נשארו כמו שהיו. התוכנה פתוחה ומחכה באייקון שליד השעון."));
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    question_box::prepare(*box);
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

}  // namespace quarlo
