#pragma once
// atomic_file::write for content too large to hold twice in memory: written piece by piece into
// the temporary file beside the target, then put in place by one rename. Until commit() the
// target is untouched; a writer dropped without commit() removes its temporary file.
#include "util/atomic_file.h"

#include <QFile>

namespace quarlo::atomic_file {

class Writer {
public:
    // Creates the folder when missing and the temporary file (the target's name with `suffix`
    // appended) afresh, as create_fresh does. Throws WriteError.
    explicit Writer(const QString& path, Options options = {}, const QString& suffix = QStringLiteral(".tmp"));
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Throws WriteError.
    void write(const char* data, qint64 size);
    void write(const QByteArray& data) { write(data.constData(), data.size()); }
    // The open temporary file, e.g. to set its times before it is put in place.
    QFile& file() { return file_; }
    // Flushes and syncs the temporary file, then renames it over the target. Throws WriteError.
    void commit();

private:
    QString path_;
    QString tmp_;
    Options options_;
    QFile file_;
    bool committed_ = false;
};

}  // namespace quarlo::atomic_file
