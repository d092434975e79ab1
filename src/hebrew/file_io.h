#pragma once
// Raw file access for the tag writes: reads and writes that throw FileError on any refusal, and
// the block copy behind the safety copies, their put-back and the INFO rewrite. Songs are never
// held in memory whole: at most one block of 4 MiB at a time.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace quarlo::hebtag::io {

inline constexpr qint64 BLOCK = 4 * 1024 * 1024;

// A file open for reading raw bytes.
class InFile {
public:
    explicit InFile(const QString& path);
    qint64 size() const { return file_.size(); }
    void seek(qint64 pos);
    // Up to n bytes from the current position; fewer only at the end of the file.
    QByteArray read(qint64 n);

private:
    QFile file_;
};

// A file opened for writing raw bytes.
class OutFile {
public:
    enum class Make {
        Overwrite,  // the file at the path, links followed, is emptied (a song rewritten in place)
        Fresh,      // a new file of the program's own, never through a link (atomic_file::create_fresh)
    };
    explicit OutFile(const QString& path, Make make = Make::Overwrite);
    void write(const QByteArray& bytes) { write(bytes.constData(), bytes.size()); }
    void write(const char* data, qint64 n);
    void seek(qint64 pos);
    qint64 pos() const { return file_.pos(); }
    // Forces what was written to the disk.
    void sync();
    void close();

private:
    QString name_;
    QFile file_;
};

// Copies the content of `from` over `to` (opened as `make` says) block by block, calling the
// phase hook with `phase` after each block when one is named; with `sync` the data reaches the
// disk before it returns.
void copy_content(const QString& from, const QString& to, bool sync, const char* phase = nullptr,
                  OutFile::Make make = OutFile::Make::Overwrite);

// True when both files hold the same bytes. Throws FileError when either cannot be read.
bool same_content(const QString& a, const QString& b);

// Forces a file's data to the disk; failures are ignored (the caller has nothing better to do).
void sync_path(const QString& path) noexcept;

// Removes a file; false when it was not there or could not be removed.
bool remove_file(const QString& path) noexcept;

// The extension of the path's file name with its dot, in lower case; "" when it has none.
QString ext_of(const QString& path);

}  // namespace quarlo::hebtag::io
