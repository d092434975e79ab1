#include "os/win32/win32_drives.h"

#include "os/win32/win32_sysutil.h"

#include <system_error>

namespace quarlo {

namespace {

constexpr std::uint32_t DIRECTORY = 0x10;
constexpr std::uint32_t TAG_MOUNT_POINT = 0xA0000003;
constexpr std::uint32_t TAG_SYMLINK = 0xA000000C;

// FILETIME ticks (100 ns since 1601) as seconds since 1970.
double unix_seconds(std::int64_t ticks) { return ticks ? (ticks - 116444736000000000LL) / 1e7 : 0.0; }

FileStatus status_of(const win32::FileFacts& f) {
    FileStatus s;
    s.size = f.size;
    s.mtime = unix_seconds(f.write_time);
    s.birthtime = unix_seconds(f.creation_time);
    s.ctime = s.birthtime;
    s.attributes = f.attributes;
    return s;
}

QString known_folder_path(win32::KnownFolder f) {
    const auto p = win32::known_folder(f);
    return p ? win32::qtext(*p) : QString();
}

}  // namespace

std::vector<Drive> Win32Drives::drives() {
    std::vector<Drive> out;
    for (const auto& d : win32::drives()) {
        const QString letter = QString(QChar(d.letter)) + QLatin1Char(':');
        out.push_back({letter, letter + QLatin1Char('\\'), static_cast<DriveKind>(d.kind)});
    }
    return out;
}

bool Win32Drives::is_subst(const QString& letter) {
    if (letter.isEmpty()) return false;
    return win32::subst_target(letter[0].toUpper().unicode()).has_value();
}

QString Win32Drives::volume_label(const QString& root) { return win32::qtext(win32::volume_label(win32::text(root))); }

std::vector<FolderEntry> Win32Drives::list_folder(const QString& path) {
    std::uint32_t error = 0;
    const auto items = win32::list_folder(win32::text(win32::native_path(path)), error);
    if (!items) throw std::system_error(static_cast<int>(error), std::system_category(), "cannot list " + path.toStdString());
    std::vector<FolderEntry> out;
    out.reserve(items->size());
    for (const auto& i : *items) {
        FolderEntry e;
        e.name = win32::qtext(i.name);
        e.is_link = i.facts.reparse_tag == TAG_SYMLINK;
        e.is_junction = i.facts.reparse_tag == TAG_MOUNT_POINT;
        e.is_dir = (i.facts.attributes & DIRECTORY) && !e.is_link;
        e.status = status_of(i.facts);
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<FileStatus> Win32Drives::status(const QString& path) {
    const auto f = win32::file_facts(win32::text(win32::native_path(path)));
    if (!f) return std::nullopt;
    return status_of(*f);
}

QString Win32Drives::documents_folder() { return known_folder_path(win32::KnownFolder::Documents); }
QString Win32Drives::music_folder() { return known_folder_path(win32::KnownFolder::Music); }

std::optional<std::int64_t> Win32Drives::free_bytes(const QString& root) {
    const auto b = win32::free_bytes(win32::text(root));
    if (!b) return std::nullopt;
    return static_cast<std::int64_t>(*b);
}

}  // namespace quarlo
