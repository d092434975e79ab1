#include "look/ocr.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quarlo;

TEST(Ocr, WithoutALatinLanguageTheComponentIsMissing) {
    QTemporaryDir dir;
    QFile(dir.path() + QStringLiteral("/heb.traineddata")).open(QIODevice::WriteOnly);
    Ocr ocr(dir.path());
    EXPECT_FALSE(ocr.ok().has_value());  // nothing is tried before it is asked
    ocr._init();
    EXPECT_EQ(ocr.ok(), std::optional<bool>(false));
    EXPECT_EQ(ocr.missing(), QStringLiteral("no_latin"));
}

TEST(Ocr, EnglishComesFirstAmongTheInstalledLanguages) {
    QTemporaryDir dir;
    for (const char* f : {"fra.traineddata", "heb.traineddata", "eng.traineddata"})
        QFile(dir.path() + QLatin1Char('/') + QLatin1String(f)).open(QIODevice::WriteOnly);
    EXPECT_EQ(Ocr::latin_languages(dir.path()), (QStringList{QStringLiteral("eng"), QStringLiteral("fra")}));
}

TEST(Ocr, TheInstalledEnglishModelStartsTheEngineOnce) {
    Ocr& ocr = traktor_view::_ocr();
    ocr._init();
    ocr._init();
    ASSERT_EQ(ocr.ok(), std::optional<bool>(true)) << "tesseract-ocr-eng is one of the installed packages";
    EXPECT_TRUE(ocr.missing().isEmpty());
    EXPECT_EQ(ocr.language(), QStringLiteral("eng"));
}

TEST(Ocr, ABrokenLanguageFileIsAnInitFailureNotACrash) {
    QTemporaryDir dir;
    QFile f(dir.path() + QStringLiteral("/eng.traineddata"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a model");
    f.close();
    Ocr ocr(dir.path());
    ocr._init();
    EXPECT_EQ(ocr.ok(), std::optional<bool>(false));
    EXPECT_TRUE(ocr.missing().isEmpty());
}
