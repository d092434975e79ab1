// The browser login: a one-shot receiver on the loopback address waits for Spotify's redirect,
// and the code it brings is exchanged for tokens together with the PKCE verifier.
#include "core/settings.h"
#include "online/json_read.h"
#include "online/pkce.h"
#include "online/playlists_log.h"
#include "online/spotify.h"
#include "text/chars.h"
#include "util/http.h"
#include "util/log.h"
#include "util/worker.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <chrono>
#include <map>
#include <thread>

namespace quarlo {

struct SpotifySource::Attempt {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool done_waiting = false;  // the receiver no longer listens
    bool superseded = false;    // it ended because a newer login began

    void finish_waiting(bool by_stop) {
        std::lock_guard lock(mutex);
        if (done_waiting) return;
        done_waiting = true;
        superseded = by_stop;
        cv.notify_all();
    }
};

namespace {

using online::at;
using online::text;

const QString SPOTIFY_NOT_CONNECTED = QStringLiteral("ספוטיפיי עוד לא מחובר — תפריט האייקון ← 'ספוטיפיי: חיבור…'");
const QString EXPIRED = QStringLiteral("החיבור לספוטיפיי פג — התחבר שוב ב'ספוטיפיי: חיבור…'");
const QString TIMED_OUT = QStringLiteral("עברו 5 דקות בלי אישור בספוטיפיי — נסה שוב");
const QString SUPERSEDED = QStringLiteral("החיבור הקודם לספוטיפיי הופסק — התחלת חיבור חדש");
const QByteArray PAGE_HEAD =
    "<html dir=rtl><body style='font-family:sans-serif;background:#121110;color:#EDE6D8;padding:40px'>";
const QString PAGE_OK = QStringLiteral("<h2>✔ DJ Sorvane מחובר לספוטיפיי</h2>אפשר לסגור את הלשונית הזו.");
const QString PAGE_FAILED = QStringLiteral("<h2>✘ החיבור לא הושלם</h2>אפשר לסגור את הלשונית ולנסות שוב מ-DJ Sorvane.");
const QByteArray PAGE_TAIL = "</body></html>";

constexpr int REQUEST_WAIT_MS = 2000;    // a browser connection that sends nothing is let go after this
constexpr qsizetype REQUEST_LIMIT = 16384;

using Query = std::map<QString, QString>;

QString decode_part(QByteArray part) {
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

// The query's parameters with their first value; parameters without a value are left out.
Query parse_query(const QByteArray& query) {
    Query out;
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0) continue;
        const QString name = decode_part(pair.left(eq));
        const QString value = decode_part(pair.mid(eq + 1));
        if (value.isEmpty()) continue;
        out.emplace(name, value);  // a repeated parameter keeps its first value
    }
    return out;
}

void answer(QTcpSocket& socket, int status, const char* reason, const QByteArray& body) {
    QByteArray out = "HTTP/1.0 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!body.isEmpty()) out += "Content-Type: text/html; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    socket.write(out);
    socket.waitForBytesWritten(REQUEST_WAIT_MS);
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(REQUEST_WAIT_MS);
}

QByteArray page(bool ok) { return PAGE_HEAD + (ok ? PAGE_OK : PAGE_FAILED).toUtf8() + PAGE_TAIL; }

// Serves one browser request. Only a callback that carries this login's state is taken into
// `result`; any other is refused, and the receiver goes on waiting.
void serve(QTcpSocket& socket, const QString& state, Query& result) {
    QByteArray request;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(REQUEST_WAIT_MS);
    while (!request.contains("\r\n\r\n") && request.size() < REQUEST_LIMIT) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || (!socket.bytesAvailable() && !socket.waitForReadyRead(int(left.count())))) break;
        request += socket.readAll();
    }
    const QByteArray line = request.left(request.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() < 2) return;
    if (parts[0] != "GET") return answer(socket, 501, "Not Implemented", {});
    const QByteArray target = parts[1];
    const qsizetype q = target.indexOf('?');
    const QByteArray path = q < 0 ? target : target.left(q);
    if (!path.startsWith("/callback")) return answer(socket, 404, "Not Found", {});
    const Query query = parse_query(q < 0 ? QByteArray() : target.mid(q + 1));
    const auto st = query.find(QStringLiteral("state"));
    if (st == query.end() || st->second != state) return answer(socket, 400, "Bad Request", page(false));
    result = query;
    answer(socket, 200, "OK", page(query.count(QStringLiteral("code")) > 0));
}

}  // namespace

SpotifySource::~SpotifySource() {
    _wait_idle();
    // A receiver uses this object up to its answer.
    if (attempt_) attempt_->stop = true;
    while (receivers_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

QString sp_redirect(int port) { return QStringLiteral("http://127.0.0.1:%1/callback").arg(port); }

void SpotifySource::stop_receiver() {
    const std::shared_ptr<Attempt> previous = std::move(attempt_);
    if (!previous) return;
    previous->stop = true;
    std::unique_lock lock(previous->mutex);
    previous->cv.wait_for(lock, sp_options_.wait_slice * 4 + std::chrono::seconds(2), [&] { return previous->done_waiting; });
    const bool told_here = previous->done_waiting && previous->superseded;
    lock.unlock();
    // The earlier attempt still needs its one answer; its receiver leaves that to this call.
    if (told_here) Q_EMIT loginDone(false, SUPERSEDED);
}

QString SpotifySource::login_url() {
    const pkce::Login login = pkce::make();
    const QString cid = settings ? chars::trimmed(settings->text("sp_client_id")) : QString();
    stop_receiver();
    auto attempt = std::make_shared<Attempt>();
    attempt_ = attempt;
    ++receivers_;
    worker::start_worker(QStringLiteral("spotify login"), [this, cid, login, attempt] {
        struct Done {
            std::atomic<int>& n;
            ~Done() { --n; }
        } done{receivers_};
        _receive_code(cid, login.verifier, login.state, attempt);
    });
    return sp_options_.auth + QLatin1Char('?') +
           http::form_encode({{QStringLiteral("client_id"), cid},
                              {QStringLiteral("response_type"), QStringLiteral("code")},
                              {QStringLiteral("redirect_uri"), redirect()},
                              {QStringLiteral("scope"), SP_SCOPES},
                              {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
                              {QStringLiteral("code_challenge"), login.challenge},
                              {QStringLiteral("state"), login.state}});
}

void SpotifySource::_receive_code(const QString& cid, const QString& verifier, const QString& state,
                                  const std::shared_ptr<Attempt>& attempt) {
    // Whatever happens, the attempt stops counting as waiting and ends with one answer.
    struct Finish {
        Attempt& a;
        ~Finish() { a.finish_waiting(false); }
    } finish{*attempt};
    try {
        Query result;
        {
            const double deadline = now() + sp_options_.login_seconds;
            QTcpServer server;
            if (!server.listen(QHostAddress(QHostAddress::LocalHost), quint16(sp_options_.redirect_port))) {
                Q_EMIT loginDone(false, QStringLiteral("הפורט ") + QString::number(sp_options_.redirect_port) +
                                            QStringLiteral(" תפוס במחשב — סגור תוכנה שמשתמשת בו ונסה שוב"));
                return;
            }
            while (result.empty() && !attempt->stop && now() < deadline) {
                if (!server.waitForNewConnection(int(sp_options_.wait_slice.count()))) continue;
                while (QTcpSocket* socket = server.nextPendingConnection()) {
                    serve(*socket, state, result);
                    delete socket;
                    if (!result.empty()) break;
                }
            }
        }
        if (result.empty() && attempt->stop) {
            attempt->finish_waiting(true);  // login_url tells this attempt's end
            return;
        }
        attempt->finish_waiting(false);
        if (result.empty()) {
            Q_EMIT loginDone(false, TIMED_OUT);
            return;
        }
        const auto code = result.find(QStringLiteral("code"));
        if (code == result.end()) {
            const auto error = result.find(QStringLiteral("error"));
            Q_EMIT loginDone(false, QStringLiteral("ספוטיפיי לא אישר: ") +
                                        (error == result.end() ? QStringLiteral("לא ידוע") : error->second));
            return;
        }
        const playlists::Json answer = playlists::_http_json(
            sp_options_.token,
            http::form_body({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                             {QStringLiteral("code"), code->second},
                             {QStringLiteral("redirect_uri"), redirect()},
                             {QStringLiteral("client_id"), cid},
                             {QStringLiteral("code_verifier"), verifier}}),
            {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}}, options_.timeout);
        take_tokens(answer);
        const playlists::Json me = _get(QStringLiteral("/me"));
        QString name = text(at(me, "display_name"));
        if (name.isEmpty()) name = text(at(me, "id"));
        Q_EMIT loginDone(true, QStringLiteral("מחובר כ-") + name);
    } catch (const http::HttpError& e) {
        qCWarning(lcPlaylists, "spotify token exchange: %s", e.what());
        Q_EMIT loginDone(false, QStringLiteral("ספוטיפיי דחה את החיבור (בדוק את ה-Client ID ושה-Redirect URI הוא ") +
                                    redirect() + QLatin1Char(')'));
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        log::error_current(lcPlaylists(), QStringLiteral("spotify login"));
        Q_EMIT loginDone(false, _error_text(e));
    }
}

void SpotifySource::take_tokens(const playlists::Json& answer) {
    const QString refresh = text(at(answer, "refresh_token"));
    const QString access = text(at(answer, "access_token"));
    if (refresh.isEmpty() || access.isEmpty()) throw std::runtime_error("the token answer lacks a token");
    const playlists::Json& expires = at(answer, "expires_in");
    std::lock_guard lock(state_mutex_);
    ++generation_;
    if (settings) settings->set("sp_refresh_token", refresh.toStdString());
    _token = access;
    _token_until = now() + double(expires.is_number() ? online::integer(expires) : 3600);
    _me.reset();
    _mine.reset();
}

void SpotifySource::logout() {
    std::lock_guard lock(state_mutex_);
    ++generation_;
    if (settings) settings->set("sp_refresh_token", "");
    _token.reset();
    _me.reset();
    _mine.reset();
}

QString SpotifySource::_token_now() {
    std::lock_guard renewal(_lock);
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_mutex_);
        if (_token && now() < _token_until - 60) return *_token;
        generation = generation_;
    }
    const QString rt = settings ? settings->text("sp_refresh_token") : QString();
    const QString cid = settings ? chars::trimmed(settings->text("sp_client_id")) : QString();
    if (rt.isEmpty() || cid.isEmpty()) throw SourceError(SPOTIFY_NOT_CONNECTED);
    playlists::Json d;
    try {
        d = playlists::_http_json(sp_options_.token,
                                  http::form_body({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                   {QStringLiteral("refresh_token"), rt},
                                                   {QStringLiteral("client_id"), cid}}),
                                  {{QStringLiteral("Content-Type"), QStringLiteral("application/x-www-form-urlencoded")}},
                                  options_.timeout);
    } catch (const http::HttpError& e) {
        if (e.status == 400 || e.status == 401) throw SourceError(EXPIRED);
        throw;
    }
    const QString access = text(at(d, "access_token"));
    if (access.isEmpty()) throw std::runtime_error("the token answer lacks an access token");
    const QString refresh = text(at(d, "refresh_token"));
    const playlists::Json& expires = at(d, "expires_in");
    std::lock_guard lock(state_mutex_);
    // A logout or a new login while this renewal ran: what it read belongs to no one now.
    if (generation != generation_) throw SourceError(SPOTIFY_NOT_CONNECTED);
    if (!refresh.isEmpty() && settings) settings->set("sp_refresh_token", refresh.toStdString());
    _token = access;
    _token_until = now() + double(expires.is_number() ? online::integer(expires) : 3600);
    return access;
}

}  // namespace quarlo
