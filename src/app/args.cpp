/*
 * Keeps one process-wide list in a function-local static, built at first use; both setters replace
 * it whole, and arguments() returns a live reference.
 */
#include "app/args.h"

#include <QFile>

namespace quarlo::app {
namespace {
QStringList& store() {
    static QStringList args;
    return args;
}
}  // namespace

const QStringList& arguments() { return store(); }

void set_arguments(const QStringList& args) { store() = args; }

void set_arguments(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QFile::decodeName(argv[i]);
    store() = args;
}

}  // namespace quarlo::app
