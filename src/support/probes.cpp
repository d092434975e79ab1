#include "support/probes.h"

#include "core/djsoft.h"
#include "core/edition.h"
#include "core/settings.h"
#include "library/library.h"
#include "look/ocr.h"
#include "os/sysutil.h"
#include "server/report.h"
#include "server/server.h"
#include "telegram/consent.h"
#include "telegram/telegram_source.h"
#include "telegram/tgkeys.h"
#include "text/counts.h"
#include "ui/formats.h"
#include "util/log.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QStringList>
#include <QTcpSocket>

QUARLO_LOGGER(lcSelfCheck, "quarlo.selfcheck")

namespace quarlo::selfcheck {

QString grouped(long long n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

QString again_hint(const QString& start) { return start + QStringLiteral("\"בדוק שוב\"."); }

Rows check_screen(const Settings& settings, const std::optional<LookResult>& view, const std::optional<ScreenShot>& shot,
                  const LoaderSpots* loader, const QString& ocr_missing) {
    const DJApp& app = djsoft::current();
    const QString program = QStringLiteral("תוכנת התקלוט");
    if (!djsoft::detect(sysutil())) return {{BAD, program, again_hint(QStringLiteral("לא פתוחה. פתח אותה ולחץ "))}};
    Rows rows{{OK, program, app.name + QStringLiteral(" פתוחה")}};
    const bool traktor = app.key == djsoft::TRAKTOR.key;
    const bool manual = traktor && !settings.flag("auto_positions");
    if (!view && !manual) {
        QString text;
        if (!shot)
            text = again_hint(QStringLiteral("החלון של ") + app.name + QStringLiteral(" ממוזער או לא על המסך. פתח אותו ולחץ "));
        else if (!ocr_missing.isEmpty())
            text = QStringLiteral("חסר במחשב רכיב קריאת מסך באנגלית. מתקינים מתוך ⚙ הגדרות, בעמוד הדקים.");
        else
            text = QStringLiteral("לא הצלחתי לקרוא את המסך.");
        rows.push_back({BAD, QStringLiteral("קריאת המסך"), text});
        return rows;
    }
    const std::optional<WindowRect> rect = view ? std::optional<WindowRect>(view->rect) : std::nullopt;
    const char* manual_keys[] = {"deck_a", "deck_b"};
    const QString letters[] = {QStringLiteral("A"), QStringLiteral("B")};
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("דק ") + djsoft::deck_name(i == 1);
        const QString& letter = letters[i];
        if (manual) {
            if (ui::stored_pair(settings.value(manual_keys[i])))
                rows.push_back({OK, name, QStringLiteral("מיקום ידני מסומן")});
            else
                rows.push_back({BAD, name, QStringLiteral("מיקום ידני לא מסומן")});
        } else if (view->decks.contains(letter)) {
            rows.push_back({OK, name, QStringLiteral("נמצא")});
        } else if (loader && traktor &&
                   (loader->session.count(letter) || (loader->learned && loader->learned(letter, rect)))) {
            rows.push_back({OK, name, QStringLiteral("לפי המקום שלימדת בגרירה")});
        } else {
            rows.push_back({BAD, name, QStringLiteral("לא נמצא על המסך של ") + app.name});
        }
    }
    if (manual) {
        if (ui::stored_pair(settings.value("prep_pos"))) rows.push_back({OK, app.prep, QStringLiteral("מיקום ידני מסומן")});
        else rows.push_back({WARN, app.prep, QStringLiteral("מיקום ידני לא מסומן")});
    } else if (view->prep) {
        rows.push_back({OK, app.prep, QStringLiteral("נמצא")});
    } else {
        rows.push_back({WARN, app.prep, QStringLiteral("לא מוצג עכשיו על המסך. צריך אותו רק בשביל Shift+↑.")});
    }
    return rows;
}

Rows check_screen(const Settings& settings, const std::optional<LookResult>& view, const std::optional<ScreenShot>& shot,
                  const LoaderSpots* loader) {
    return check_screen(settings, view, shot, loader, traktor_view::_ocr().missing());
}

Row check_library(std::size_t songs, bool scanning) {
    const QString name = QStringLiteral("ספרייה");
    if (songs > 0)
        return {OK, name,
                (songs == 1 ? QStringLiteral("שיר אחד") : grouped((long long)songs) + QStringLiteral(" שירים")) +
                    (scanning ? QStringLiteral(" (סורק עכשיו)") : QString())};
    if (scanning) return {WARN, name, QStringLiteral("סורק עכשיו. נסה שוב בעוד דקה.")};
    return {BAD, name, QStringLiteral("לא נמצאו שירים. ⚙ ← ספרייה ← סרוק.")};
}

Row check_library(const Library& library) {
    const auto tracks = library.tracks();
    return check_library(tracks ? tracks->size() : 0, library.scanning.load());
}

bool online(const QString& host, quint16 port, int timeout_ms) {
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(host)) addresses << literal;
    else addresses = QHostInfo::fromName(host).addresses();
    for (const QHostAddress& a : addresses) {
        QTcpSocket s;
        s.connectToHost(a, port);
        if (s.waitForConnected(timeout_ms)) {
            s.abort();
            return true;
        }
    }
    return false;
}

Rows check_net(const QString& host, quint16 port) {
    const QString net = QStringLiteral("אינטרנט");
    const QString server_name = QStringLiteral("השרת של DJ Sorvane");
    const Row up{OK, net, QStringLiteral("מחובר")};
    const Row down{BAD, net, QStringLiteral("אין חיבור")};
    if (!server::ready()) return {online(host, port) ? up : down};
    try {
        server::call(QStringLiteral("/v1/switches"), std::nullopt, {}, 12);
        return {up, {OK, server_name, QStringLiteral("עונה")}};
    } catch (const ServerError& e) {
        if (!online(host, port)) return {down};
        return {up, {BAD, server_name, QStringLiteral("לא עונה (") + e.code + QStringLiteral("). אולי אנטי-וירוס או הרשת חוסמים.")}};
    }
}

TelegramProbe probe_of(TelegramSource& tg, const Settings& settings) {
    TelegramProbe p;
    p.has_keys = [&settings] { return tgkeys::keys(settings).has_value(); };
    p.authorized = [&tg](double timeout) {
        return tg.call<bool>([&tg]() { return tg.is_authorized(); }, timeout);
    };
    p.chats = [&tg] {
        std::vector<std::int64_t> ids;
        for (const auto& [id, title] : tg.chats()) ids.push_back(id);
        return ids;
    };
    p.in_memory = [&tg] { return tg.in_memory(); };
    p.track_count = [&tg] {
        const auto list = tg.tracks();
        return list ? list->size() : std::size_t(0);
    };
    p.coverage = [&tg] { return tg.coverage(); };
    return p;
}

Row check_telegram(const TelegramProbe& tg, const Settings& settings, bool tester) {
    const QString name = QStringLiteral("טלגרם");
    const Row optional{WARN, name, QStringLiteral("לא מחובר (לא חובה)")};
    if (tester && !consent::accepted(settings)) return optional;
    if (!tg.has_keys()) return optional;
    bool authorized = false;
    try {
        authorized = tg.authorized(25);
    } catch (const std::exception& e) {
        qCInfo(lcSelfCheck).noquote() << QStringLiteral("self check: telegram %1").arg(QString::fromUtf8(e.what()));
        return {BAD, name, QStringLiteral("לא הצלחתי להתחבר לטלגרם")};
    } catch (...) {
        qCInfo(lcSelfCheck).noquote() << QStringLiteral("self check: telegram (unknown failure)");
        return {BAD, name, QStringLiteral("לא הצלחתי להתחבר לטלגרם")};
    }
    if (!authorized) return {WARN, name, QStringLiteral("לא מחובר (לא חובה). ⚙ ← טלגרם ← חיבור.")};
    const std::vector<std::int64_t> chats = tg.chats();
    if (chats.empty()) return {WARN, name, QStringLiteral("מחובר, אבל לא נבחרו קבוצות")};
    long long songs = 0;
    if (tg.in_memory()) {
        songs = (long long)tg.track_count();
    } else {
        const std::set<std::int64_t> chosen(chats.begin(), chats.end());
        for (const auto& [chat, cover] : tg.coverage())
            if (chosen.count(chat)) songs += cover.first;
    }
    return {OK, name,
            QStringLiteral("מחובר · ") +
                counts::of(std::int64_t(chats.size()), QStringLiteral("קבוצה אחת"), QStringLiteral("קבוצות")) +
                QStringLiteral(" · ") + (songs == 1 ? QStringLiteral("שיר אחד") : grouped(songs) + QStringLiteral(" שירים"))};
}

Row check_telegram(const TelegramProbe& tg, const Settings& settings) {
    return check_telegram(tg, settings, edition::TESTER);
}

QString facts(const std::optional<ScreenShot>& shot) {
    QString system = report::system_text();
    if (const qsizetype cut = system.lastIndexOf(QStringLiteral(" (")); cut > 0) system.truncate(cut);
    QStringList parts{QStringLiteral("DJ Sorvane ") + report::VERSION, system};
    try {
        const DJApp& app = djsoft::current();
        std::optional<QVersionNumber> version;
        if (app.key == djsoft::TRAKTOR.key) version = sysutil().traktor_version();
        if (djsoft::detect(sysutil())) {
            QString dj = app.name;
            if (version) dj += QLatin1Char(' ') + version->toString();
            parts << dj;
        }
        if (shot) {
            const double scale = shot->ui_scale.value_or(traktor_view::REF_SCALE);
            parts << QStringLiteral("%1x%2 @ %3")
                         .arg(shot->rect.r - shot->rect.l)
                         .arg(shot->rect.b - shot->rect.t)
                         .arg(scale, 0, 'f', 2);
        }
    } catch (...) {
        log::error_current(lcSelfCheck(), QStringLiteral("self check facts"));
    }
    return parts.join(QStringLiteral(" · "));
}

}  // namespace quarlo::selfcheck
