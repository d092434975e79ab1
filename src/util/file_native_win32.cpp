#include "util/file_native.h"
#include "util/win32_text.h"

#include <fcntl.h>
#include <io.h>
#include <vector>

namespace quarlo::file_native {
namespace {

Refusal refusal_of(DWORD err) {
    switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_CANT_RESOLVE_FILENAME: return Refusal::Missing;
    default: return Refusal::Unreadable;
    }
}

Result failed(DWORD err) {
    if (err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS) return {Outcome::Exists, {}};
    if (err == ERROR_NOT_SAME_DEVICE) return {Outcome::OtherVolume, {}};
    return {Outcome::Failed, win32_text::message(err)};
}

// Names in the device namespace (\\.\NUL, \\.\COM1, \\.\pipe\...), which is where Windows puts
// reserved names such as NUL or COM1 in any folder too.
bool device_name(const std::wstring& path) {
    const auto in_devices = [](const wchar_t* p) {
        return (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/') && p[2] == L'.' &&
               (p[3] == L'\\' || p[3] == L'/');
    };
    if (path.size() >= 4 && in_devices(path.c_str())) return true;
    wchar_t full[1024];
    const DWORD n = GetFullPathNameW(path.c_str(), 1024, full, nullptr);
    return n >= 4 && n < 1024 && in_devices(full);
}

}  // namespace

Opened open_regular(const Path& path) {
    const std::wstring& name = path.native();
    // Asked first so that a device is never opened: opening some (a serial port) has effects of
    // its own.
    if (device_name(name)) return {-1, Refusal::NotRegular};
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return {-1, refusal_of(GetLastError())};
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) return {-1, Refusal::NotRegular};
    // Shared fully, as other programs (the DJ program itself) may write or rename it meanwhile.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {-1, refusal_of(GetLastError())};
    // The name may have been replaced since: the open file itself must be one on a disk.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(h);
        return {-1, Refusal::NotRegular};
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        return {-1, Refusal::Unreadable};
    }
    return {fd, Refusal::None};
}

std::FILE* open_append(const Path& path) { return _wfopen(path.c_str(), L"ab"); }

bool sync_fd(int fd) {
    // Checked here: the C runtime ends the process on some invalid descriptors.
    if (fd < 0) return false;
    const intptr_t h = _get_osfhandle(fd);
    if (h == -1 || h == -2) return false;
    return FlushFileBuffers(reinterpret_cast<HANDLE>(h)) != 0;
}

// NTFS journals a rename itself: there is nothing to force for the folder.
void sync_folder(const Path&) {}

Result rename_no_replace(const Path& from, const Path& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists, and without
    // MOVEFILE_COPY_ALLOWED it never turns into a copy across volumes.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    return failed(GetLastError());
}

Result copy_synced(const Path& from, const Path& to) {
    // CopyFile keeps the data, attributes and modification time; FAIL_IF_EXISTS never replaces.
    if (!CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) return failed(GetLastError());
    HANDLE h = CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const bool synced = h != INVALID_HANDLE_VALUE && FlushFileBuffers(h);
    const DWORD err = synced ? 0 : GetLastError();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!synced) {
        DeleteFileW(to.c_str());
        return failed(err);
    }
    return {};
}

Result remove_file(const Path& path) {
    if (!DeleteFileW(path.c_str())) return failed(GetLastError());
    return {};
}

bool entry_exists(const Path& path) {
    // Links are not followed: a link whose target is gone still counts.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Created create_fresh(const Path& path, int) {
    const std::wstring& name = path.native();
    if (device_name(name)) return {-1, failed(ERROR_ACCESS_DENIED)};
    // Removing and then creating exclusively is raced only by a process that may write in the
    // folder; it makes the creation fail, never follow, so a few tries settle it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            // Asked of the entry itself: a link, to a file or to a folder, goes as the link it is.
            const bool link = attributes & FILE_ATTRIBUTE_REPARSE_POINT;
            if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !link) return {-1, failed(ERROR_DIRECTORY)};
            const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str());
            if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND) return {-1, failed(GetLastError())};
        }
        // CREATE_NEW fails on anything at the name, a link whose target is gone included.
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
            return {-1, failed(err)};
        }
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
        if (fd < 0) {
            CloseHandle(h);
            DeleteFileW(name.c_str());
            return {-1, {Outcome::Failed, "no descriptor for the new file"}};
        }
        return {fd, {}};
    }
    return {-1, {Outcome::Failed, win32_text::message(ERROR_FILE_EXISTS)}};
}

Result create_empty(const Path& path, int) {
    const std::wstring& name = path.native();
    if (device_name(name)) return failed(ERROR_ACCESS_DENIED);
    // CREATE_NEW fails on anything at the name, a link whose target is gone included.
    HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(GetLastError());
    CloseHandle(h);
    return {};
}

bool close_fd(int fd) { return fd >= 0 && _close(fd) == 0; }

Result make_dirs(const Path& given, int) {
    Path path = given.lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();  // "a/b/" is "a/b"
    // The missing folders, the deepest first.
    std::vector<Path> missing;
    for (Path p = path; !p.empty();) {
        const DWORD attributes = GetFileAttributesW(p.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return failed(ERROR_DIRECTORY);
            break;
        }
        const DWORD err = GetLastError();
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return failed(err);
        missing.push_back(p);
        const Path up = p.parent_path();
        if (up == p) break;
        p = up;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (CreateDirectoryW(it->c_str(), nullptr)) continue;
        const DWORD err = GetLastError();
        const DWORD attributes = GetFileAttributesW(it->c_str());
        // Made meanwhile by another process: not ours to change.
        if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
        return failed(err);
    }
    return {};
}

}  // namespace quarlo::file_native
