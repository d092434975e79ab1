#include "w32.h"

#include <wincrypt.h>

namespace quarlo::win32 {

namespace {

const wchar_t* const RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A REG_SZ or REG_EXPAND_SZ value as stored; none when absent or of another type. `error` gets
// the code of a failure other than "not found".
std::optional<Text> read_text(HKEY root, const wchar_t* key, const wchar_t* name, DWORD& error) {
    error = 0;
    const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD bytes = 0;
        LSTATUS rc = RegGetValueW(root, key, name, flags, nullptr, nullptr, &bytes);
        if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_UNSUPPORTED_TYPE) return std::nullopt;
        if (rc != ERROR_SUCCESS) {
            error = static_cast<DWORD>(rc);
            return std::nullopt;
        }
        std::wstring buf(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
        rc = RegGetValueW(root, key, name, flags, nullptr, buf.data(), &bytes);
        if (rc == ERROR_MORE_DATA) continue;  // it grew in between
        if (rc != ERROR_SUCCESS) {
            error = static_cast<DWORD>(rc);
            return std::nullopt;
        }
        return text_of(buf.c_str());
    }
    error = ERROR_MORE_DATA;
    return std::nullopt;
}

}  // namespace

std::optional<Text> user_registry_text(const Text& key, const Text& name) {
    DWORD error = 0;
    return read_text(HKEY_CURRENT_USER, w(key), w(name), error);
}

std::optional<Text> run_entry(const Text& name, std::uint32_t& error) {
    DWORD e = 0;
    auto v = read_text(HKEY_CURRENT_USER, RUN_KEY, w(name), e);
    error = e;
    return v;
}

bool set_run_entry(const Text& name, const Text& command_line, std::uint32_t& error) {
    HKEY k = nullptr;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr);
    if (rc == ERROR_SUCCESS) {
        rc = RegSetValueExW(k, w(name), 0, REG_SZ, reinterpret_cast<const BYTE*>(command_line.c_str()),
                            static_cast<DWORD>((command_line.size() + 1) * sizeof(char16_t)));
        RegCloseKey(k);
    }
    error = static_cast<std::uint32_t>(rc);
    return rc == ERROR_SUCCESS;
}

bool remove_run_entry(const Text& name, std::uint32_t& error) {
    const LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, RUN_KEY, w(name));
    error = rc == ERROR_FILE_NOT_FOUND ? 0 : static_cast<std::uint32_t>(rc);
    return rc == ERROR_SUCCESS;
}

namespace {
std::optional<std::vector<std::uint8_t>> crypt(const std::vector<std::uint8_t>& in, bool seal) {
    DATA_BLOB src{static_cast<DWORD>(in.size()), const_cast<BYTE*>(in.data())};
    DATA_BLOB dst{};
    const BOOL ok = seal ? CryptProtectData(&src, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &dst)
                         : CryptUnprotectData(&src, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &dst);
    if (!ok) return std::nullopt;
    std::vector<std::uint8_t> out(dst.pbData, dst.pbData + dst.cbData);
    SecureZeroMemory(dst.pbData, dst.cbData);
    LocalFree(dst.pbData);
    return out;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> protect(const std::vector<std::uint8_t>& clear) { return crypt(clear, true); }
std::optional<std::vector<std::uint8_t>> unprotect(const std::vector<std::uint8_t>& sealed) { return crypt(sealed, false); }

}  // namespace quarlo::win32
