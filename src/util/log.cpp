#include "util/log.h"
#include "util/log_repeated.h"

#include "util/native_path.h"

#include "util/errors.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <map>
#include <mutex>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcQuarlo, "quarlo", QtInfoMsg)

namespace quarlo::log {
namespace {

std::mutex g_mutex;
FILE* g_file = nullptr;
QString g_path;
qint64 g_size = 0;
qint64 g_max = MAX_FILE_BYTES;
std::map<int, Sink> g_sinks;
int g_next_sink = 1;
bool g_stderr_copy = false;

QString level_name(QtMsgType type) {
    switch (type) {
    case QtInfoMsg: return QStringLiteral("INFO");
    case QtWarningMsg: return QStringLiteral("WARNING");
    case QtCriticalMsg: return QStringLiteral("ERROR");
    case QtFatalMsg: return QStringLiteral("CRITICAL");
    case QtDebugMsg: break;
    }
    return QStringLiteral("DEBUG");
}

// Moves the full log aside and starts a new one. The file is closed first, since Windows does not
// rename an open file; when the move fails the same file is written on (a log that grows beats
// one that is lost) and the next try comes after another full file.
void rotate_locked() {
    const QString old = g_path + QStringLiteral(".1");
    std::fclose(g_file);
    QFile::remove(old);
    QFile::rename(g_path, old);
    g_file = file_native::open_append(file_native::native_path(g_path));  // none: records go to standard error
    g_size = 0;
}

void handler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg) {
    if (type == QtDebugMsg) return;  // the log keeps INFO and above
    Record r;
    r.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    r.level = level_name(type);
    r.name = QString::fromUtf8(!ctx.category || !*ctx.category ? "quarlo" : qstrcmp(ctx.category, "default") == 0 ? "qt" : ctx.category);
    r.message = msg;
    const QByteArray line = format_line(r).toUtf8() + '\n';
    std::map<int, Sink> sinks;
    {
        std::lock_guard lock(g_mutex);
        if (g_file && g_size > 0 && g_size + line.size() > g_max) rotate_locked();
        FILE* out = g_file ? g_file : stderr;
        if (g_file) g_size += line.size();
        std::fwrite(line.constData(), 1, size_t(line.size()), out);
        std::fflush(out);
        if (g_file && g_stderr_copy) std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        sinks = g_sinks;
    }
    for (auto& [id, sink] : sinks) {
        try {
            sink(r);
        } catch (...) {
        }
    }
}

}  // namespace

QString format_line(const Record& r) {
    return r.time + QLatin1Char(' ') + r.level + QLatin1Char(' ') + r.name + QStringLiteral(": ") + r.message;
}

void open_file(const QString& path) { open_file(path, MAX_FILE_BYTES); }

void open_file(const QString& path, qint64 max_bytes) {
    FILE* f = file_native::open_append(file_native::native_path(path));
    if (!f) throw std::runtime_error("cannot open the log file " + path.toStdString());
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    {
        std::lock_guard lock(g_mutex);
        if (g_file) std::fclose(g_file);
        g_file = f;
        g_path = path;
        g_size = size > 0 ? size : 0;
        g_max = max_bytes;
        g_stderr_copy = qEnvironmentVariableIsSet("QUARLO_LOG_STDERR");
    }
    install_handler();
}

void install_handler() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    qInstallMessageHandler(handler);
}

void close() {
    std::lock_guard lock(g_mutex);
    if (g_file) {
        std::fflush(g_file);
        std::fclose(g_file);
        g_file = nullptr;
    }
}

bool is_open() {
    std::lock_guard lock(g_mutex);
    return g_file != nullptr;
}

void error_with(const QLoggingCategory& category, const QString& message, std::exception_ptr e) {
    qCCritical(category).noquote() << message + QLatin1Char('\n') + errors::describe(e);
}

void error_current(const QLoggingCategory& category, const QString& message) {
    error_with(category, message, std::current_exception());
}

Repeated::Repeated(const QLoggingCategory& category, QString topic) : category_(category), topic_(std::move(topic)) {}

void Repeated::failed_current() { failed(std::current_exception()); }

void Repeated::failed(std::exception_ptr e) {
    const QString what = errors::describe(e);
    int skipped = 0;
    {
        std::lock_guard lock(mutex_);
        if (failing_ && what == last_) {
            ++repeats_;
            return;
        }
        failing_ = true;
        last_ = what;
        skipped = repeats_;
        repeats_ = 0;
    }
    if (skipped > 0) qCInfo(category_).noquote() << QStringLiteral("%1: the failure before came back %2 more times").arg(topic_).arg(skipped);
    error_with(category_, topic_, e);
}

void Repeated::ok() {
    int skipped = 0;
    {
        std::lock_guard lock(mutex_);
        if (!failing_) return;
        failing_ = false;
        last_.clear();
        skipped = repeats_;
        repeats_ = 0;
    }
    qCInfo(category_).noquote() << QStringLiteral("%1: works again (the failure came back %2 more times)").arg(topic_).arg(skipped);
}

int Repeated::repeats() const {
    std::lock_guard lock(mutex_);
    return repeats_;
}

int add_sink(Sink sink) {
    std::lock_guard lock(g_mutex);
    const int id = g_next_sink++;
    g_sinks.emplace(id, std::move(sink));
    return id;
}

void remove_sink(int id) {
    std::lock_guard lock(g_mutex);
    g_sinks.erase(id);
}

}  // namespace quarlo::log
