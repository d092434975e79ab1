#include "hebrew/file_io.h"

#include "hebrew/errors.h"
#include "hebrew/phase.h"
#include "library/track.h"
#include "util/atomic_file.h"
#include "util/file_sync.h"

#include <atomic>

namespace quarlo::hebtag {
namespace {
std::atomic<PhaseHook> g_hook{nullptr};
}  // namespace

void _set_phase_hook(PhaseHook hook) { g_hook.store(hook, std::memory_order_release); }

void _phase(const char* phase, const QString& path) {
    if (const PhaseHook hook = g_hook.load(std::memory_order_acquire)) hook(phase, path);
}

}  // namespace quarlo::hebtag

namespace quarlo::hebtag::io {
namespace {

[[noreturn]] void fail(const char* what, const QString& name, const QFile& f) {
    throw FileError(QStringLiteral("%1 %2: %3").arg(QLatin1String(what), name, f.errorString()));
}

[[noreturn]] void fail(const char* what, const QFile& f) { fail(what, f.fileName(), f); }

}  // namespace

InFile::InFile(const QString& path) : file_(path) {
    if (!file_.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) fail("cannot open", file_);
}

void InFile::seek(qint64 pos) {
    if (!file_.seek(pos)) fail("cannot seek in", file_);
}

QByteArray InFile::read(qint64 n) {
    QByteArray out;
    if (n <= 0) return out;
    out.resize(qsizetype(n));
    qint64 got = 0;
    while (got < n) {
        const qint64 r = file_.read(out.data() + got, n - got);
        if (r < 0) fail("cannot read", file_);
        if (r == 0) break;
        got += r;
    }
    out.truncate(qsizetype(got));
    return out;
}

OutFile::OutFile(const QString& path, Make make) : name_(path) {
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered;
    if (make == Make::Fresh) {
        try {
            atomic_file::create_fresh(file_, path, std::nullopt, mode);
        } catch (const atomic_file::WriteError& e) {
            throw FileError(QString::fromStdString(e.what()));
        }
        return;
    }
    file_.setFileName(path);
    if (!file_.open(mode | QIODevice::Truncate)) fail("cannot write", file_);
}

void OutFile::write(const char* data, qint64 n) {
    qint64 done = 0;
    while (done < n) {
        const qint64 w = file_.write(data + done, n - done);
        if (w <= 0) fail("cannot write", name_, file_);
        done += w;
    }
}

void OutFile::seek(qint64 pos) {
    if (!file_.seek(pos)) fail("cannot seek in", name_, file_);
}

void OutFile::sync() {
    if (!file_.flush() || !file_sync::sync_file(file_)) fail("cannot sync", name_, file_);
}

void OutFile::close() {
    if (!file_.flush()) fail("cannot write", name_, file_);
    file_.close();
    if (file_.error() != QFileDevice::NoError) fail("cannot close", name_, file_);
}

void copy_content(const QString& from, const QString& to, bool sync, const char* phase, OutFile::Make make) {
    InFile in(from);
    OutFile out(to, make);
    for (;;) {
        const QByteArray block = in.read(BLOCK);
        if (block.isEmpty()) break;
        out.write(block);
        if (phase) _phase(phase, to);
    }
    if (sync) out.sync();
    out.close();
}

bool same_content(const QString& a, const QString& b) {
    InFile x(a), y(b);
    if (x.size() != y.size()) return false;
    for (;;) {
        const QByteArray bx = x.read(BLOCK);
        if (bx != y.read(BLOCK)) return false;
        if (bx.isEmpty()) return true;
    }
}

void sync_path(const QString& path) noexcept {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite)) file_sync::sync_file(f);
}

bool remove_file(const QString& path) noexcept { return QFile::remove(path); }

QString ext_of(const QString& path) { return library::split_name(path).ext.toLower(); }

}  // namespace quarlo::hebtag::io
