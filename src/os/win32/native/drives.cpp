#include "w32.h"

namespace quarlo::win32 {

std::vector<DriveInfo> drives() {
    std::vector<DriveInfo> out;
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) continue;
        const wchar_t root[] = {wchar_t(L'A' + i), L':', L'\\', 0};
        const UINT kind = GetDriveTypeW(root);
        if (kind < DRIVE_REMOVABLE || kind > DRIVE_RAMDISK) continue;
        out.push_back({char16_t(u'A' + i), static_cast<int>(kind)});
    }
    return out;
}

std::optional<Text> subst_target(char16_t letter) {
    const wchar_t dev[] = {wchar_t(letter), L':', 0};
    wchar_t buf[1024];
    if (!QueryDosDeviceW(dev, buf, 1024)) return std::nullopt;
    // A substitute points into the DOS name space ("\??\C:\Music"); a real volume at a device.
    const Text target = text_of(buf);
    if (target.rfind(u"\\??\\", 0) != 0) return std::nullopt;
    return target.substr(4);
}

Text volume_label(const Text& root) {
    wchar_t name[MAX_PATH + 1] = {};
    // No medium in a removable drive must not bring up the system's "insert a disk" box.
    const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL ok = GetVolumeInformationW(w(root), name, MAX_PATH + 1, nullptr, nullptr, nullptr, nullptr, 0);
    SetErrorMode(old);
    return ok ? text_of(name) : Text();
}

std::optional<std::uint64_t> free_bytes(const Text& root) {
    ULARGE_INTEGER avail{};
    const UINT old = SetErrorMode(SEM_FAILCRITICALERRORS);
    const BOOL ok = GetDiskFreeSpaceExW(w(root), &avail, nullptr, nullptr);
    SetErrorMode(old);
    if (!ok) return std::nullopt;
    return avail.QuadPart;
}

namespace {
std::int64_t ticks(const FILETIME& f) { return static_cast<std::int64_t>((std::uint64_t(f.dwHighDateTime) << 32) | f.dwLowDateTime); }
}  // namespace

std::optional<std::vector<FolderItem>> list_folder(const Text& path, std::uint32_t& error) {
    error = 0;
    Text pattern = path;
    if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
    pattern += u'*';
    WIN32_FIND_DATAW fd{};
    HANDLE h = FindFirstFileExW(w(pattern), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        // An empty drive root lists nothing at all: that is an empty folder, not a failure.
        if (error == ERROR_FILE_NOT_FOUND) {
            error = 0;
            return std::vector<FolderItem>{};
        }
        return std::nullopt;
    }
    std::vector<FolderItem> out;
    do {
        const Text name = text_of(fd.cFileName);
        if (name == u"." || name == u"..") continue;
        FolderItem item;
        item.name = name;
        item.facts.size = static_cast<std::int64_t>((std::uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
        item.facts.write_time = ticks(fd.ftLastWriteTime);
        item.facts.creation_time = ticks(fd.ftCreationTime);
        item.facts.attributes = fd.dwFileAttributes;
        item.facts.reparse_tag = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? fd.dwReserved0 : 0;
        out.push_back(std::move(item));
    } while (FindNextFileW(h, &fd));
    const DWORD end = GetLastError();
    FindClose(h);
    if (end != ERROR_NO_MORE_FILES) {
        error = end;
        return std::nullopt;
    }
    return out;
}

std::optional<FileFacts> file_facts(const Text& path) {
    // Opening for no access reads the attributes without touching the content (a cloud-only
    // file is not fetched); the handle follows links to their target.
    Handle h(CreateFileW(w(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h.ok()) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h.get(), &info)) return std::nullopt;
    FileFacts f;
    f.size = static_cast<std::int64_t>((std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    f.write_time = ticks(info.ftLastWriteTime);
    f.creation_time = ticks(info.ftCreationTime);
    f.attributes = info.dwFileAttributes;
    return f;
}

}  // namespace quarlo::win32
