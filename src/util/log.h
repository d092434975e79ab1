#pragma once
// One log file for the whole process, written in the program's record format:
// "2025-01-31 22:05:09,123 INFO quarlo.library: message". Modules log through Qt logging
// categories named like their logger ("quarlo", "quarlo.library").
#include <QLoggingCategory>
#include <QString>
#include <exception>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcQuarlo)

// Declares and defines a module's logger in one line of its .cpp file.
#define QUARLO_LOGGER(ident, name) Q_LOGGING_CATEGORY(ident, name, QtInfoMsg)

namespace quarlo::log {

struct Record {
    QString time;    // "2025-01-31 22:05:09,123"
    QString level;   // INFO, WARNING, ERROR, CRITICAL
    QString name;    // logger name
    QString message; // the message, with the exception lines after it when there is one
};

// Opens `path` for appending and routes every Qt log message there. Throws std::runtime_error
// when the file cannot be opened. The file's size is capped (log_repeated.h).
void open_file(const QString& path);
// Routes Qt log messages through the program's format (to standard error until a file opens).
void install_handler();
// Flushes and closes the file; later records go to standard error.
void close();
bool is_open();

// Formats one record line (without its line end) in the program's format.
QString format_line(const Record& r);

// Logs `message` at ERROR under `category`, followed on the next line by the exception's type
// and message (the nearest thing to a stack this program has).
void error_with(const QLoggingCategory& category, const QString& message, std::exception_ptr e);
// The same for the exception being handled right now (call inside a catch block).
void error_current(const QLoggingCategory& category, const QString& message);

// Extra receivers of every record at INFO and above (the session report collects errors).
using Sink = std::function<void(const Record&)>;
int add_sink(Sink sink);
void remove_sink(int id);

}  // namespace quarlo::log
