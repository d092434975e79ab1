#include "util/sqlite.h"

#include "util/native_path.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace quarlo::sqlite {
namespace {

[[noreturn]] void fail(sqlite3* db, int rc, const char* what) {
    std::string msg = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    throw Error(msg, rc);
}

}  // namespace

Db::Db(const QString& path, Mode mode, int busy_timeout_ms, bool one_thread) {
    int rc;
    const int threads = one_thread ? SQLITE_OPEN_NOMUTEX : 0;
    if (mode == Mode::ReadOnly) {
        QUrl url = QUrl::fromLocalFile(path);
        const QByteArray uri = url.toEncoded() + "?mode=ro";
        rc = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | threads, nullptr);
    } else {
        // SQLite would make a new database readable by every account (0644 less the umask); it
        // is made first, empty and its owner's alone, and SQLite gives its journal and WAL files
        // the database's own rights. A database that is there keeps its rights.
        if (!path.isEmpty() && path != QLatin1String(":memory:") && !QFileInfo::exists(path))
            (void)file_native::create_empty(file_native::native_path(path));
        rc = sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | threads,
                             nullptr);
    }
    if (rc != SQLITE_OK) {
        std::string msg = "open " + path.toStdString() + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw Error(msg, rc);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, busy_timeout_ms);
}

namespace {

int by_code_point(void*, int na, const void* a, int nb, const void* b) {
    const int c = std::memcmp(a, b, std::size_t(std::min(na, nb)));
    if (c != 0) return c < 0 ? -1 : 1;
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

}  // namespace

void Db::add_codepoint_collation(const char* name) {
    const int rc = sqlite3_create_collation_v2(db_, name, SQLITE_UTF8, nullptr, by_code_point, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "collation");
}

Db::~Db() {
    if (db_) sqlite3_close_v2(db_);
}

void Db::exec(const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = std::string("exec: ") + (err ? err : sqlite3_errstr(rc));
        sqlite3_free(err);
        throw Error(msg, rc);
    }
}

Statement Db::prepare(const QString& sql) { return Statement(*this, sql); }

std::int64_t Db::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

int Db::changes() const { return sqlite3_changes(db_); }

Statement::Statement(Db& db, const QString& sql) : db_(db.handle()) {
    const QByteArray s = sql.toUtf8();
    const int rc = sqlite3_prepare_v2(db_, s.constData(), int(s.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc, "prepare");
}

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::bind(int index, std::nullptr_t) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) fail(db_, rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::int64_t v) {
    const int rc = sqlite3_bind_int64(stmt_, index, v);
    if (rc != SQLITE_OK) fail(db_, rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, double v) {
    const int rc = sqlite3_bind_double(stmt_, index, v);
    if (rc != SQLITE_OK) fail(db_, rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const QString& v) {
    const QByteArray u = v.toUtf8();
    const int rc = sqlite3_bind_text(stmt_, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) fail(db_, rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const QByteArray& blob) {
    const int rc = sqlite3_bind_blob(stmt_, index, blob.constData(), int(blob.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) fail(db_, rc, "bind");
    return *this;
}

Statement& Statement::bind(int index, const Value& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::monostate>)
                bind(index, nullptr);
            else
                bind(index, x);
        },
        v);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, "step");
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columns() const { return sqlite3_column_count(stmt_); }

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

std::int64_t Statement::integer(int col) const { return sqlite3_column_int64(stmt_, col); }

double Statement::real(int col) const { return sqlite3_column_double(stmt_, col); }

QString Statement::text(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, col)) : QString();
}

QByteArrayView Statement::utf8(int col) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? QByteArrayView(p, sqlite3_column_bytes(stmt_, col)) : QByteArrayView();
}

QByteArray Statement::blob(int col) const {
    const void* p = sqlite3_column_blob(stmt_, col);
    return p ? QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, col)) : QByteArray();
}

Value Statement::value(int col) const {
    switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_INTEGER: return integer(col);
    case SQLITE_FLOAT: return real(col);
    case SQLITE_TEXT: return text(col);
    case SQLITE_BLOB: return blob(col);
    default: return std::monostate{};
    }
}

Transaction::Transaction(Db& db, bool immediate) : db_(db) {
    db_.exec(immediate ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
    }
}

void Transaction::commit() {
    db_.exec(QStringLiteral("COMMIT"));
    done_ = true;
}

bool unusable(const Error& e) {
    switch (e.code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_ERROR:  // a file of another shape (tables named alike, but not these)
        return true;
    default:
        return false;
    }
}

void open_or_move_aside(const QString& path, const std::function<void()>& check, const QLoggingCategory& category,
                        const char* what) {
    try {
        check();
        return;
    } catch (const Error& e) {
        if (!unusable(e) || !QFile::exists(path)) {
            qCCritical(category, "%s unavailable: %s", what, e.what());
            return;
        }
        const QString aside =
            path + QStringLiteral(".broken-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::rename(path, aside)) {
            qCCritical(category, "%s unavailable and could not be moved aside: %s", what, e.what());
            return;
        }
        const QString journal = path + QStringLiteral("-journal");
        if (QFile::exists(journal)) QFile::rename(journal, aside + QStringLiteral("-journal"));
        qCWarning(category, "%s unusable (%s), moved aside as %s", what, e.what(), qUtf8Printable(aside));
    } catch (const std::exception& e) {
        qCCritical(category, "%s unavailable: %s", what, e.what());
        return;
    }
    try {
        check();
    } catch (const std::exception& e) {
        qCCritical(category, "%s unavailable: %s", what, e.what());
    }
}

}  // namespace quarlo::sqlite
