#include "w32.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace quarlo::win32 {

namespace {

Text windows_folder() {
    wchar_t buf[MAX_PATH];
    const UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
    return n > 0 && n < MAX_PATH ? text_of(buf, n) : Text(u"C:\\Windows");
}

Text system_message(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    Text msg = n ? text_of(buf, n) : Text();
    if (buf) LocalFree(buf);
    while (!msg.empty() && (msg.back() == u'\n' || msg.back() == u'\r' || msg.back() == u' ')) msg.pop_back();
    std::string num = std::to_string(code);
    Text out(num.begin(), num.end());
    return out + u": " + msg;
}

bool exists(const Text& path) { return GetFileAttributesW(w(path)) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

TrashResult trash(const Text& path) {
    TrashResult r;
    // Nothing to move: the system's own answer for a missing file, without asking the shell,
    // which can hang on a name it cannot find.
    if (!exists(path)) {
        r.code = ERROR_FILE_NOT_FOUND;
        r.still_there = false;
        return r;
    }
    // A list of one name, ended by two zeros.
    Text from = path;
    from.push_back(u'\0');
    from.push_back(u'\0');
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = w(from);
    // Undo keeps it in the Recycle Bin; FOF_WANTNUKEWARNING makes a drive without a bin fail
    // rather than delete for good, and with no question allowed it simply fails.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI | FOF_WANTNUKEWARNING;
    r.code = SHFileOperationW(&op);
    r.aborted = op.fAnyOperationsAborted != FALSE;
    r.still_there = exists(path);
    return r;
}

Text move_refusal(const Text& path) {
    if (MoveFileExW(w(path), w(path), 0)) return {};
    const DWORD err = GetLastError();
    if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
        return u"in use by another program";
    return system_message(err);
}

bool reveal(const Text& path) {
    // The file manager by its full path, the file quoted whole: nothing in the path can add
    // another argument or choose another program.
    const Text explorer = windows_folder() + u"\\explorer.exe";
    return start_process(explorer, u"explorer /select,\"" + path + u"\"");
}

bool make_shortcut(const Text& link, const Text& target) {
    if (exists(link)) return false;
    const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    IShellLinkW* sl = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, reinterpret_cast<void**>(&sl)))) {
        IPersistFile* pf = nullptr;
        if (SUCCEEDED(sl->SetPath(w(target))) &&
            SUCCEEDED(sl->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pf)))) {
            ok = SUCCEEDED(pf->Save(w(link), TRUE));
            pf->Release();
        }
        sl->Release();
    }
    if (SUCCEEDED(init)) CoUninitialize();
    return ok;
}

bool open_power_settings() {
    // The shell's default action for the settings page's own address; nothing from outside goes
    // into it.
    const HINSTANCE r = ShellExecuteW(nullptr, nullptr, L"ms-settings:powersleep", nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(r) > 32;
}

bool install_english_ocr() {
    // A fixed command: nothing from outside goes into it.
    static const wchar_t* const params =
        L"-NoProfile -WindowStyle Hidden -Command \"$c = Get-WindowsCapability -Online -Name "
        L"'Language.OCR~~~en-US~0.0.1.0'; if ($c.State -ne 'Installed') { Add-WindowsCapability -Online -Name "
        L"'Language.OCR~~~en-US~0.0.1.0' }\"";
    const Text ps = windows_folder() + u"\\System32\\WindowsPowerShell\\v1.0\\powershell.exe";
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_NOASYNC;
    sei.lpVerb = L"runas";
    sei.lpFile = w(ps);
    sei.lpParameters = params;
    sei.nShow = SW_HIDE;
    return ShellExecuteExW(&sei) != FALSE && reinterpret_cast<std::intptr_t>(sei.hInstApp) > 32;
}

std::optional<Text> known_folder(KnownFolder folder) {
    const KNOWNFOLDERID* id = nullptr;
    switch (folder) {
        case KnownFolder::Profile: id = &FOLDERID_Profile; break;
        case KnownFolder::LocalAppData: id = &FOLDERID_LocalAppData; break;
        case KnownFolder::RoamingAppData: id = &FOLDERID_RoamingAppData; break;
        case KnownFolder::Documents: id = &FOLDERID_Documents; break;
        case KnownFolder::Music: id = &FOLDERID_Music; break;
    }
    PWSTR p = nullptr;
    std::optional<Text> out;
    if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &p)) && p) out = text_of(p);
    CoTaskMemFree(p);
    return out;
}

Text own_executable() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return {};
        if (n < buf.size()) return text_of(buf.data(), n);
        buf.resize(buf.size() * 2);
    }
}

bool error_box(const Text& title, const Text& text) {
    return MessageBoxW(nullptr, w(text), w(title), MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SETFOREGROUND | MB_RTLREADING | MB_RIGHT) != 0;
}

}  // namespace quarlo::win32
