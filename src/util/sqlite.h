#pragma once
// A small RAII layer over SQLite: one connection per operation, a busy timeout of 5 s, bound
// parameters always, explicit transactions, read-only URI opens for other programs' databases.
#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <functional>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quarlo::sqlite {

class Error : public std::runtime_error {
public:
    Error(const std::string& what, int code) : std::runtime_error(what), code(code) {}
    int code;
};

using Value = std::variant<std::monostate, std::int64_t, double, QString, QByteArray>;

class Statement;

class Db {
public:
    enum class Mode { ReadWrite, ReadOnly };
    // Opens (and for ReadWrite creates) the database. ReadOnly opens through a "file:" URI with
    // mode=ro, so another program's database is never changed. A connection that only the
    // opening thread ever uses (`one_thread`) takes no lock of its own on each call, which
    // reading many rows feels. Throws Error.
    explicit Db(const QString& path, Mode mode = Mode::ReadWrite, int busy_timeout_ms = 5000, bool one_thread = false);
    ~Db();
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    // Registers a collation that orders texts by code point (their UTF-8 bytes), for another
    // program's database whose tables name collations of its own. Throws Error.
    void add_codepoint_collation(const char* name);
    // Runs statements without parameters (schema, pragmas).
    void exec(const QString& sql);
    Statement prepare(const QString& sql);
    std::int64_t last_insert_rowid() const;
    int changes() const;
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
};

class Statement {
public:
    Statement(Db& db, const QString& sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;

    // Parameters are numbered from 1.
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, std::int64_t v);
    Statement& bind(int index, int v) { return bind(index, std::int64_t(v)); }
    Statement& bind(int index, bool v) { return bind(index, std::int64_t(v ? 1 : 0)); }
    Statement& bind(int index, double v);
    Statement& bind(int index, const QString& v);
    Statement& bind(int index, const QByteArray& blob);
    Statement& bind(int index, const Value& v);
    template <typename... Args>
    Statement& bind_all(const Args&... args) {
        int i = 0;
        (bind(++i, args), ...);
        return *this;
    }

    // Advances to the next row; false when done. Throws Error.
    bool step();
    // Runs a statement that returns no rows, then resets it for reuse.
    void run();
    void reset();

    int columns() const;
    bool is_null(int col) const;
    std::int64_t integer(int col) const;
    double real(int col) const;
    QString text(int col) const;
    // The column's text as SQLite holds it in UTF-8, valid until the next step or reset.
    QByteArrayView utf8(int col) const;
    QByteArray blob(int col) const;
    Value value(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN on construction (IMMEDIATE for writers), ROLLBACK on destruction unless commit() ran.
class Transaction {
public:
    explicit Transaction(Db& db, bool immediate = true);
    ~Transaction();
    void commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Db& db_;
    bool done_ = false;
};

// True after errors that say the file is no database this program can use (not a database,
// corrupt, unopenable, or of another shape), as opposed to a passing one (busy, locked, I/O).
bool unusable(const Error& e);

// Runs `check`, which opens the database at `path` with its schema and throws when it cannot.
// When that fails because the file is no usable database of this shape, the file and its journal
// are renamed to "<path>.broken-<time>" and `check` runs once more. Never throws: what cannot be
// mended is logged at error level under `category`, as "<what> unavailable: ...".
void open_or_move_aside(const QString& path, const std::function<void()>& check, const QLoggingCategory& category,
                        const char* what);

}  // namespace quarlo::sqlite
