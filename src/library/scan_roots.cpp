#include "library/scan_roots.h"

#include "os/sysutil.h"
#include "library/track.h"
#include "library/winpath.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <system_error>

namespace quarlo::library {
namespace {

bool is_letter_colon(const QString& s) {
    return s.size() >= 2 && s[1] == QLatin1Char(':') && s[0].unicode() < 0x80 && s[0].isLetter();
}

bool names_google_drive(const QString& label) { return label.toLower().contains(QStringLiteral("google drive")); }

}  // namespace

Drives& drives() { return sysutil().drives(); }

FileStatus file_status(const QString& path) {
    if (auto st = drives().status(path)) return *st;
    throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                            "cannot read the status of " + path.toStdString());
}

const QSet<QString>& SKIP_DIRS() {
    static const QSet<QString> v{
        "nvidia", "amd", "program files (x86)", "config.msi", "site-packages", "intel", "msocache", "perflogs",
        "__pycache__", "venv", "shared drives", "other computers", "rekordbox בדיקות", "כפילויות לבדיקה", "windows",
        "programdata", "appdata", "windowsapps", "onedrivetemp", "node_modules", "system volume information",
        "xboxgames", "program files", "recovery", "steamapps", "drivers"};
    return v;
}

const QStringList& SKIP_DIR_SUFFIXES() {
    static const QStringList v{".app", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".bundle", ".framework", ".plugin"};
    return v;
}

const QSet<QString>& SKIP_PATHS() {
    static const QSet<QString> v;
    return v;
}

bool skip_dir(const QString& name) {
    const QString n = name.toLower();
    if (SKIP_DIRS().contains(n)) return true;
    if (n.startsWith(QLatin1Char('$')) || n.startsWith(QLatin1Char('.')) || n.startsWith(QStringLiteral("onedrive")))
        return true;
    for (const QString& s : SKIP_DIR_SUFFIXES())
        if (n.endsWith(s)) return true;
    return false;
}

QString join_path(const QString& folder, const QString& name) {
    if (folder.isEmpty()) return name;
    if (winpath::is_sep(folder.back())) return folder + name;
    const bool windows = folder.contains(QLatin1Char('\\')) && !folder.contains(QLatin1Char('/'));
    return folder + (windows ? QLatin1Char('\\') : QLatin1Char('/')) + name;
}

AudioWalk::AudioWalk(const QString& root, Drives& source) : source_(source) { stack_.push_back(root); }

bool AudioWalk::next(WalkItem& item) {
    for (;;) {
        while (at_ < entries_.size()) {
            const FolderEntry& e = entries_[at_++];
            const QString path = join_path(folder_, e.name);
            if (e.is_dir) {
                if (!skip_dir(e.name) && !e.is_junction && !SKIP_PATHS().contains(path)) stack_.push_back(path);
                continue;
            }
            if (e.name.startsWith(QStringLiteral("._"))) continue;
            if (!AUDIO_EXT().contains(split_name(e.name).ext.toLower())) continue;
            item.path = path;
            item.status = e.status;
            return true;
        }
        entries_.clear();
        at_ = 0;
        if (stack_.empty()) return false;
        folder_ = stack_.back();
        stack_.pop_back();
        try {
            entries_ = source_.list_folder(folder_);
        } catch (const std::system_error&) {
            failed_ << folder_;  // access denied, gone, drive not ready: this folder is dropped
        }
    }
}

AudioWalk walk_audio(const QString& root) { return AudioWalk(root); }

bool is_cloud_only(const QString& path, const FileStatus& st, const QStringList& gdrive_keys) {
    if (st.attributes & CLOUD_ONLY) return true;
    if (gdrive_keys.isEmpty()) return false;
    const QString key = path_key(path);
    for (const QString& k : gdrive_keys)
        if (key.startsWith(k)) return true;
    return false;
}

std::vector<Drive> scanned_drives() {
    Drives& d = drives();
    std::vector<Drive> out;
    for (const Drive& drive : d.drives()) {
        if (d.is_subst(drive.letter)) continue;
        if (drive.kind == DriveKind::Removable || drive.kind == DriveKind::Fixed ||
            names_google_drive(d.volume_label(drive.root)))
            out.push_back(drive);
    }
    return out;
}

QStringList drive_roots() {
    QStringList out;
    for (const Drive& d : scanned_drives()) out << d.root;
    return out;
}

QStringList scan_roots() { return drive_roots(); }

QStringList google_drive_roots() {
    QStringList out;
    for (const Drive& d : scanned_drives())
        if (names_google_drive(drives().volume_label(d.root))) out << d.root;
    return out;
}

QString VolumeMap::to_native(const QString& windows_path) const {
    if (!is_letter_colon(windows_path)) return windows_path;
    const QChar letter = windows_path[0].toUpper();
    const auto it = roots.constFind(QString(letter) + QLatin1Char(':'));
    if (it == roots.constEnd()) return windows_path;
    const QString& root = *it;
    // A drive that is its own root (Windows) keeps the text exactly as written.
    if (root.size() == 3 && root[0].toUpper() == letter && root[1] == QLatin1Char(':') && root[2] == QLatin1Char('\\'))
        return windows_path;
    qsizetype i = 2;
    while (i < windows_path.size() && winpath::is_sep(windows_path[i])) ++i;
    const bool native_slash = !root.endsWith(QLatin1Char('\\'));
    QString out(root.size() + windows_path.size() - i, Qt::Uninitialized);
    QChar* o = std::copy(root.cbegin(), root.cend(), out.data());
    const QChar* in = windows_path.constData();
    for (; i < windows_path.size(); ++i) *o++ = native_slash && in[i] == QLatin1Char('\\') ? QLatin1Char('/') : in[i];
    return out;
}

VolumeMap drive_labels() {
    VolumeMap map;
    Drives& d = drives();
    for (const Drive& drive : d.drives()) map.roots.insert(drive.letter.toUpper(), drive.root);
    for (const Drive& drive : scanned_drives()) {
        const QString label = d.volume_label(drive.root);
        if (!label.isEmpty()) map.labels.insert(label.toLower(), drive.letter.left(2));
    }
    return map;
}

bool is_scanned(const QString& folder) {
    const QString abs = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QString key = path_key(abs) + QLatin1Char('\\');
    QString root;
    for (const QString& r : drive_roots()) {
        QString rk = path_key(r);
        if (!rk.endsWith(QLatin1Char('\\'))) rk += QLatin1Char('\\');
        if (key.startsWith(rk) && r.size() > root.size()) root = r;
    }
    if (root.isEmpty()) return false;
    QString rest = abs.mid(std::min(abs.size(), root.size()));
    QString current = root;
    for (const QString& part : rest.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        current = join_path(current, part);
        if (skip_dir(part) || SKIP_PATHS().contains(current)) return false;
        const QFileInfo fi(current);
        if (fi.isSymbolicLink() || fi.isJunction()) return false;
    }
    return true;
}

}  // namespace quarlo::library
