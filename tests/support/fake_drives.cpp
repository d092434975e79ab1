#include "support/fake_drives.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace quarlo::test {
namespace {

QString key_of(const QString& path) {
    QString p = QDir::cleanPath(path);
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

double seconds(const QDateTime& t) { return t.isValid() ? double(t.toMSecsSinceEpoch()) / 1000.0 : 0.0; }

FileStatus status_of(const QFileInfo& fi, std::uint32_t attributes) {
    FileStatus s;
    s.size = fi.size();
    s.mtime = seconds(fi.lastModified());
    s.birthtime = seconds(fi.birthTime());
    s.ctime = seconds(fi.metadataChangeTime());
    s.attributes = attributes;
    return s;
}

}  // namespace

std::vector<Drive> FakeDrives::drives() {
    std::lock_guard lock(mutex_);
    std::vector<Drive> out;
    for (const FakeDrive& d : drives_) out.push_back(d.drive);
    std::sort(out.begin(), out.end(), [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return out;
}

bool FakeDrives::is_subst(const QString& letter) {
    std::lock_guard lock(mutex_);
    for (const FakeDrive& d : drives_)
        if (d.drive.letter.compare(letter, Qt::CaseInsensitive) == 0) return d.subst;
    return false;
}

QString FakeDrives::volume_label(const QString& root) {
    std::lock_guard lock(mutex_);
    for (const FakeDrive& d : drives_)
        if (d.drive.root == root) return d.label;
    return {};
}

std::vector<FolderEntry> FakeDrives::list_folder(const QString& path) {
    std::function<void(const QString&)> hook;
    {
        std::lock_guard lock(mutex_);
        ++listings_;
        hook = list_hook_;
    }
    if (hook) hook(path);
    std::lock_guard lock(mutex_);
    const QString key = key_of(path);
    if (unlistable_.count(key))
        throw std::system_error(std::make_error_code(std::errc::permission_denied), "cannot list " + key.toStdString());
    QDir dir(path);
    if (!dir.exists())
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory), "cannot list " + key.toStdString());
    std::vector<FolderEntry> out;
    const QFileInfoList infos = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                  QDir::Name);
    for (const QFileInfo& fi : infos) {
        FolderEntry e;
        e.name = fi.fileName();
        e.is_link = fi.isSymLink();
        e.is_dir = !e.is_link && fi.isDir();
        auto a = attributes_.find(key_of(fi.filePath()));
        e.status = status_of(fi, a == attributes_.end() ? 0 : a->second);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<FileStatus> FakeDrives::status(const QString& path) {
    std::lock_guard lock(mutex_);
    ++status_calls_;
    const QFileInfo fi(path);
    if (!fi.exists() || no_status_.count(key_of(path))) return std::nullopt;
    auto a = attributes_.find(key_of(path));
    return status_of(fi, a == attributes_.end() ? 0 : a->second);
}

QString FakeDrives::documents_folder() {
    std::lock_guard lock(mutex_);
    return documents_;
}

QString FakeDrives::music_folder() {
    std::lock_guard lock(mutex_);
    return music_;
}

void FakeDrives::reset() {
    std::lock_guard lock(mutex_);
    temp_.reset();  // the folders of earlier drives go with it
    drives_.clear();
    unlistable_.clear();
    no_status_.clear();
    attributes_.clear();
    list_hook_ = nullptr;
    documents_.clear();
    free_.clear();
    music_.clear();
    listings_ = status_calls_ = 0;
}

QString FakeDrives::add_drive(const QString& letter, DriveKind kind, const QString& label, bool subst) {
    QString root;
    {
        std::lock_guard lock(mutex_);
        if (!temp_) temp_ = std::make_unique<QTemporaryDir>();
        root = temp_->path() + QLatin1Char('/') + letter.left(1) + QString::number(++made_) + QLatin1Char('/');
    }
    QDir().mkpath(root);
    add_drive_at(letter, root, kind, label, subst);
    return root;
}

void FakeDrives::add_drive_at(const QString& letter, const QString& root, DriveKind kind, const QString& label,
                              bool subst) {
    std::lock_guard lock(mutex_);
    QString r = root;
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    drives_.push_back({Drive{letter, r, kind}, label, subst});
}

void FakeDrives::fail_listing(const QString& folder) {
    std::lock_guard lock(mutex_);
    unlistable_.insert(key_of(folder));
}

void FakeDrives::fail_status(const QString& path) {
    std::lock_guard lock(mutex_);
    no_status_.insert(key_of(path));
}

void FakeDrives::on_list(std::function<void(const QString&)> hook) {
    std::lock_guard lock(mutex_);
    list_hook_ = std::move(hook);
}

void FakeDrives::set_attributes(const QString& path, std::uint32_t bits) {
    std::lock_guard lock(mutex_);
    attributes_[key_of(path)] = bits;
}

void FakeDrives::remove_drive(const QString& letter) {
    std::lock_guard lock(mutex_);
    std::erase_if(drives_, [&](const FakeDrive& d) { return d.drive.letter.compare(letter, Qt::CaseInsensitive) == 0; });
}

void FakeDrives::set_documents(const QString& folder) {
    std::lock_guard lock(mutex_);
    documents_ = folder;
}

std::optional<std::int64_t> FakeDrives::free_bytes(const QString& root) {
    std::lock_guard lock(mutex_);
    QString r = root;
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    const auto it = free_.find(r);
    if (it == free_.end()) return std::nullopt;
    return it->second;
}

void FakeDrives::set_free_bytes(const QString& root, std::optional<std::int64_t> bytes) {
    std::lock_guard lock(mutex_);
    QString r = root;
    if (!r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
    if (bytes)
        free_[r] = *bytes;
    else
        free_.erase(r);
}

void FakeDrives::set_music(const QString& folder) {
    std::lock_guard lock(mutex_);
    music_ = folder;
}

int FakeDrives::listings() const {
    std::lock_guard lock(mutex_);
    return listings_;
}

int FakeDrives::status_calls() const {
    std::lock_guard lock(mutex_);
    return status_calls_;
}

}  // namespace quarlo::test
