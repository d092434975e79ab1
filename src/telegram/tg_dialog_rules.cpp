/*
 * Turns typed text into a phone number and a login link into a grid of QR modules. The two
 * functions are independent and keep no state: each works only on its argument, and qr_matrix
 * reports failure by an empty optional.
 */
#include "telegram/tg_dialog_rules.h"

#include <QList>

#include <qrencode.h>

#include <memory>

namespace quarlo::tg_dialog {

QString normalize_phone(const QString& text) {
    QString s;
    for (const char32_t c : text.toUcs4()) {
        if (c == U'+') {
            s += QLatin1Char('+');
        } else if (QChar::isDigit(c)) {
            // Arabic-Indic and other scripts' digits become the ASCII digit Telegram expects.
            s += QLatin1Char(char('0' + QChar::digitValue(c)));
        }
    }
    qsizetype lead = 0;
    while (lead < s.size() && s[lead] == QLatin1Char('+')) ++lead;
    // A plus sign counts only in front: "+44+20" becomes "+4420".
    QString digits = s.mid(lead);
    digits.remove(QLatin1Char('+'));  // a "+" inside the number is no digit either
    const QString plus = QStringLiteral("+");
    if (s.startsWith(QLatin1Char('+'))) return plus + digits;
    // The first matching prefix decides: "0044 20" gives "+4420", while "050-1234567" falls to the
    // single-zero case and gives "+972501234567".
    if (digits.startsWith(QLatin1String("00"))) return plus + digits.mid(2);
    if (digits.startsWith(QLatin1String("972"))) return plus + digits;
    if (digits.startsWith(QLatin1Char('0'))) return QStringLiteral("+972") + digits.mid(1);
    return plus + digits;
}

std::optional<QrMatrix> qr_matrix(const QString& text) {
    const QByteArray data = text.toUtf8();
    // The encoder reads a C string, so a NUL would silently cut the link short.
    if (data.contains('\0')) return std::nullopt;
    const std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeString(data.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    const int w = code->width;
    const int n = w + 2 * QR_QUIET;
    QrMatrix m(std::size_t(n), std::vector<bool>(std::size_t(n), false));
    // Only the lowest bit of a libqrencode byte says dark or light. The offset leaves the border
    // cells false.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < w; ++x)
            m[std::size_t(y + QR_QUIET)][std::size_t(x + QR_QUIET)] = (code->data[y * w + x] & 1) != 0;
    return m;
}

}  // namespace quarlo::tg_dialog
