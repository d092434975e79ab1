#pragma once
// UTF-8 checks shared by the collection reader (which refuses a file with a bad byte) and the
// tag reader (which drops bad bytes from a value).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

namespace quarlo::library::utf8 {

// The length (1 to 4) of the valid UTF-8 sequence that starts at s[i], or 0 when the byte there
// does not start one.
inline int sequence_length(const unsigned char* s, qsizetype i, qsizetype n) {
    const unsigned char c = s[i];
    if (c < 0x80) return 1;
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return 0;
    if (i + len > n) return 0;
    for (int k = 1; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

// Offset of the first byte that breaks UTF-8, or -1 when the whole buffer is valid.
inline qsizetype invalid_at(const unsigned char* s, qsizetype n) {
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII runs are the bulk of a collection file: test eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        if (i >= n) break;
        const int len = utf8::sequence_length(s, i, n);
        if (len == 0) return i;
        i += len;
    }
    return -1;
}

// The text of bytes, with every byte that is not part of a valid sequence dropped.
inline QString decode_dropping_invalid(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    QByteArray clean;
    clean.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const int len = sequence_length(s, i, n);
        if (len == 0) {
            ++i;
            continue;
        }
        clean.append(bytes.constData() + i, len);
        i += len;
    }
    return QString::fromUtf8(clean);
}

}  // namespace quarlo::library::utf8
