// Every character the program's texts use has a font on this machine that draws it: without one
// Qt draws an empty box. The characters come from the sources themselves, so a new symbol
// without a font fails here.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGlyphRun>
#include <QRegularExpression>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <map>

namespace quarlo::test {
namespace {

// Every character beyond ASCII in a string literal of the program, with a file that has it.
std::map<char32_t, QString> characters_of_the_program() {
    static const QRegularExpression literal(QStringLiteral(R"re("(?:[^"\\\n]|\\.)*")re"));
    std::map<char32_t, QString> out;
    QDirIterator files(QStringLiteral(QUARLO_SOURCE_DIR "/src"), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = literal.globalMatch(text); m.hasNext();) {
            for (const char32_t c : m.next().captured(0).toUcs4()) {
                if (c < 0x80) continue;
                // Marks of direction, joiners and variation selectors are drawn by nothing.
                const auto cat = QChar::category(c);
                if (cat == QChar::Other_Format || cat == QChar::Mark_NonSpacing || cat == QChar::Other_Control) continue;
                out.emplace(c, QDir(QStringLiteral(QUARLO_SOURCE_DIR)).relativeFilePath(path));
            }
        }
    }
    return out;
}

// True when laying the character out with `font` and Qt's fallback fonts finds a real glyph.
bool drawn(char32_t c, const QFont& font) {
    QTextLayout layout(QString::fromUcs4(&c, 1), font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) return false;
    for (const QGlyphRun& run : runs)
        for (const quint32 glyph : run.glyphIndexes())
            if (glyph == 0) return false;  // the missing-glyph box
    return true;
}

TEST(Fonts, EveryCharacterOfTheProgramHasAFontThatDrawsIt) {
    const std::map<char32_t, QString> chars = characters_of_the_program();
    // The scan found the texts: Hebrew letters and the symbols of the search window among them.
    ASSERT_TRUE(chars.count(U'ש'));
    ASSERT_TRUE(chars.count(U'⚠'));
    ASSERT_TRUE(chars.count(U'🌍'));
    QStringList missing;
    for (const auto& [c, file] : chars) {
        if (!drawn(c, QApplication::font()))
            missing << QStringLiteral("U+%1 %2 (%3)").arg(quint32(c), 4, 16, QLatin1Char('0')).arg(QString::fromUcs4(&c, 1), file);
    }
    EXPECT_TRUE(missing.isEmpty()) << "no font draws these; scripts/install-deps.sh installs the fonts:\n"
                                   << missing.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace quarlo::test
