#include "util/log.h"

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
        FILE* out = g_file ? g_file : stderr;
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

void open_file(const QString& path) {
    FILE* f = file_native::open_append(file_native::native_path(path));
    if (!f) throw std::runtime_error("cannot open the log file " + path.toStdString());
    {
        std::lock_guard lock(g_mutex);
        if (g_file) std::fclose(g_file);
        g_file = f;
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
