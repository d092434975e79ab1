#pragma once
// The connection window's rules that need no widgets: the phone number as Telegram wants it, and
// the module matrix of a login link's QR code.
#include <QString>
#include <optional>
#include <vector>

namespace quarlo::tg_dialog {

// A phone number as typed, in international form: "+" and ASCII digits. Digits of any script
// count; everything else is dropped; a number without a country code is taken as Israeli.
QString normalize_phone(const QString& text);

// The modules of the QR code of `text` (error correction M, the smallest version that holds it,
// the text as 8-bit data), with a quiet zone of 2 modules on every side: rows of true for dark.
// None when the text cannot be encoded (too long for any version, or holding a NUL).
using QrMatrix = std::vector<std::vector<bool>>;
std::optional<QrMatrix> qr_matrix(const QString& text);

// The width of the quiet zone around a code, in modules.
inline constexpr int QR_QUIET = 2;

}  // namespace quarlo::tg_dialog
