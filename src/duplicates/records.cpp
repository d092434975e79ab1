// Content signatures, song lengths and the copy rules that decide which copy of a song stays.
#include "duplicates/duplicates.h"

#include "core/edition.h"
#include "core/settings.h"
#include "library/library.h"
#include "library/scan_roots.h"
#include "library/track.h"
#include "text/textutil.h"
#include "util/file_open.h"
#include "util/log.h"
#include "util/native_path.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <fileref.h>
#include <memory>
#include <mutex>
#include <openssl/evp.h>
#include <system_error>
#include <vector>

QUARLO_LOGGER(lcDuplicates, "quarlo.duplicates")

namespace quarlo::duplicates {
namespace {

constexpr std::size_t BLOCK = 1048576;

[[noreturn]] void fail(std::errc err, const QString& path) {
    throw std::system_error(std::make_error_code(err), path.toStdString());
}

// A song file open for reading; never a pipe or a device, which could block or never end.
class Reader {
public:
    explicit Reader(const QString& path) : path_(path) {
        const file_open::Opened opened = file_open::open_regular(path);
        switch (opened.refusal) {
        case file_open::Refusal::None: break;
        case file_open::Refusal::Missing: fail(std::errc::no_such_file_or_directory, path);
        case file_open::Refusal::NotRegular: fail(std::errc::invalid_argument, path);
        case file_open::Refusal::Unreadable: fail(std::errc::permission_denied, path);
        }
        if (!file_.open(opened.fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) fail(std::errc::io_error, path);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Reads up to n bytes (fewer only at the end of the file).
    std::size_t read(char* buf, std::size_t n) {
        std::size_t got = 0;
        while (got < n) {
            const qint64 r = file_.read(buf + got, qint64(n - got));
            if (r < 0) fail(std::errc::io_error, path_);
            if (r == 0) break;
            got += std::size_t(r);
        }
        return got;
    }
    void seek_from_end(std::int64_t back) {
        if (!file_.seek(file_.size() - back)) fail(std::errc::io_error, path_);
    }

private:
    QString path_;
    QFile file_;
};

class Sha1 {
public:
    Sha1() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha1(), nullptr) != 1) throw std::runtime_error("SHA-1 unavailable");
    }
    void add(const char* data, std::size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
    QString hex() {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EVP_DigestFinal_ex(ctx_.get(), md, &len);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(md), int(len)).toHex());
    }

private:
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

// Python-style: \s and \d are Unicode classes, "copy" in any letter case, $ also before a final
// line break.
const QRegularExpression& copy_mark() {
    static const QRegularExpression re(
        QStringLiteral("(\\s*\\(\\d{1,2}\\)|\\s*-?\\s*(copy|עותק)(\\s*\\d+)?|\\s*\\[\\d{1,2}\\])\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return re;
}

QString file_stem(const QString& path) {
    QString name = path.mid(std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\'))) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return name;
}

std::int64_t code_points(const QString& s) {
    std::int64_t n = 0;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}

std::mutex telegram_mutex;
std::function<QStringList()>& telegram_dirs() {
    static std::function<QStringList()> f;
    return f;
}

}  // namespace

std::vector<CopyPtr> Group::keep() const {
    std::vector<CopyPtr> out;
    for (const CopyPtr& c : copies)
        if (!c->move) out.push_back(c);
    return out;
}

QString _quick_sig(const QString& path, std::int64_t size) {
    Sha1 sha;
    const QByteArray head = QByteArray::number(qlonglong(size));
    sha.add(head.constData(), std::size_t(head.size()));
    std::vector<char> buf(QUICK);
    Reader f(path);
    sha.add(buf.data(), f.read(buf.data(), QUICK));
    if (size > 2 * QUICK) {
        f.seek_from_end(QUICK);
        sha.add(buf.data(), f.read(buf.data(), QUICK));
    }
    return sha.hex();
}

QString _full_sig(const QString& path, const Stop& stop) {
    Sha1 sha;
    std::vector<char> buf(BLOCK);
    Reader f(path);
    for (;;) {
        if (stop && stop()) throw InterruptedError();
        const std::size_t n = f.read(buf.data(), BLOCK);
        if (n == 0) break;
        sha.add(buf.data(), n);
    }
    return sha.hex();
}

double _length(const QString& path) {
    try {
        // The system's own form of the name: the bytes here, UTF-16 on Windows.
        TagLib::FileRef ref(file_native::native_path(path).c_str(), true, TagLib::AudioProperties::Fast);
        if (ref.isNull() || !ref.audioProperties()) return 0.0;
        return ref.audioProperties()->lengthInMilliseconds() / 1000.0;
    } catch (...) {
        return 0.0;
    }
}

bool has_copy_mark(const QString& text) { return copy_mark().match(text).hasMatch(); }

QString strip_copy_mark(const QString& text) {
    const QRegularExpressionMatch m = copy_mark().match(text);
    if (!m.hasMatch()) return text;
    QString out = text;
    out.remove(m.capturedStart(0), m.capturedLength(0));
    return out;
}

QString _name_key(const Copy& c) {
    const QString name = c.display.isEmpty() ? file_stem(c.path) : c.display;
    return textutil::normalize(strip_copy_mark(name));
}

void install_telegram_dirs(std::function<QStringList()> dirs) {
    const std::lock_guard lock(telegram_mutex);
    telegram_dirs() = std::move(dirs);
}

QStringList _download_dirs() {
    QStringList out{library::path_key(library::join_path(library::home(), QStringLiteral("Downloads")))};
    if (edition::TELEGRAM) {
        std::function<QStringList()> more;
        {
            const std::lock_guard lock(telegram_mutex);
            more = telegram_dirs();
        }
        if (more)
            for (const QString& d : more()) out << library::path_key(d);
    }
    return out;
}

QString _chosen_dir(const Library& library) {
    if (!edition::TELEGRAM || !library.settings) return {};
    const QString v = library.settings->text("tg_download_dir");
    if (v.isEmpty()) return {};
    return library::path_key(QDir::cleanPath(QDir::fromNativeSeparators(v)));
}

KeepKey _keep_order(const Copy& c, const QStringList& downloads, bool prefer_quality, const QString& chosen) {
    const QString pk = library::path_key(c.path);
    bool download = false;
    for (const QString& d : downloads) {
        if (pk.size() >= d.size() && pk.startsWith(d) &&
            (pk.size() == d.size() || d.endsWith(QLatin1Char('\\')) || pk.at(d.size()) == QLatin1Char('\\'))) {
            download = true;
            break;
        }
    }
    if (!download && !chosen.isEmpty()) {
        const qsizetype cut = pk.lastIndexOf(QLatin1Char('\\'));
        download = cut >= 0 && QStringView(pk).left(cut) == chosen;
    }
    return {c.in_dj,
            !c.playlists.isEmpty(),
            c.playcount,
            prefer_quality ? c.quality : 0,
            !download,
            !has_copy_mark(file_stem(c.path)),
            -c.mtime,
            -code_points(c.path)};
}

}  // namespace quarlo::duplicates
