#pragma once
// Where Qt's own text layout puts each piece of a line on screen, and whether the pieces follow
// one another from right to left as a Hebrew reader reads them: the direction marks are judged
// by what they make of the line, not by the marks themselves.
#include "text/bidi.h"

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace quarlo::test {

// The characters of a laid-out text in the order its lines show them, left to right, the lines
// one after the other with "\n" between them; marks and characters without a glyph are left out.
inline QString shown_order(const QTextLayout& layout, const QString& text) {
    QString out;
    for (int li = 0; li < layout.lineCount(); ++li) {
        const QTextLine line = layout.lineAt(li);
        std::vector<std::pair<qreal, QString>> shown;
        for (qsizetype i = line.textStart(); i < line.textStart() + line.textLength();) {
            const int units = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const char16_t c = text[i].unicode();
            const bool mark = c == bidi::LRM || c == bidi::RLM || (c >= bidi::LRI && c <= bidi::PDI);
            if (!mark) {
                for (const QGlyphRun& run : line.glyphRuns(int(i), units)) {
                    if (run.positions().isEmpty()) continue;
                    shown.emplace_back(run.positions().first().x(), text.mid(i, units));
                    break;
                }
            }
            i += units;
        }
        std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (li > 0) out += u'\n';
        for (const auto& [x, s] : shown) out += s;
    }
    return out;
}

inline QString reversed(const QString& s) {
    const QList<uint> cps = s.toUcs4();
    QString out;
    for (auto it = cps.rbegin(); it != cps.rend(); ++it) out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&*it), 1);
    return out;
}

inline bool is_hebrew(QChar c) { return c.unicode() >= 0x05B0 && c.unicode() <= 0x05F4; }

// How a piece looks on screen: a Hebrew piece turned whole; in a piece of Latin text each Hebrew
// run turned where it stands (a Hebrew folder inside a path).
inline QString look_of(const QString& piece) {
    bool latin = false;
    for (const QChar c : piece) latin = latin || (c.isLetter() && !is_hebrew(c));
    if (!latin) return reversed(piece);
    QString out = piece;
    for (qsizetype i = 0; i < out.size();) {
        if (!is_hebrew(out[i])) {
            ++i;
            continue;
        }
        qsizetype e = i;  // Hebrew words with the blanks between them form one run
        while (e < out.size() && (is_hebrew(out[e]) || (out[e] == u' ' && e + 1 < out.size() && is_hebrew(out[e + 1])))) ++e;
        out.replace(i, e - i, reversed(out.mid(i, e - i)));
        i = e;
    }
    return out;
}

// True when each piece shows whole on the screen line (Hebrew as a right-to-left run, anything
// else left to right) and the pieces follow one another from right to left.
inline bool pieces_in_order(const QString& screen, const std::vector<QString>& pieces) {
    qsizetype right_edge = screen.size();
    for (const QString& piece : pieces) {
        const QString shape = look_of(piece);
        const qsizetype at = screen.lastIndexOf(shape, right_edge - shape.size());
        if (at < 0 || right_edge - shape.size() < 0) return false;
        right_edge = at;
    }
    return true;
}

}  // namespace quarlo::test
