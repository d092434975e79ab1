// The recogniser over a scripted service (the choice of language, its states and log lines, the
// boxes of the words) and over Tesseract (its language files, its clean-up of words, a real
// reading).
#include "look/ocr.h"

#include "look/ocr_tesseract.h"
#include "support/fake_ocr.h"
#include "support/temp_env.h"
#include "support/traktor_drawing.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace quarlo;
using namespace quarlo::test;

// The entry a compiled "#pragma omp parallel" calls: the program's own, in front of the runtime's.
extern "C" void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags);

namespace {

// How many threads a parallel region opened on this thread that asks for two runs on.
int team_of_two() {
    std::atomic<int> ran{0};
    GOMP_parallel([](void* data) { static_cast<std::atomic<int>*>(data)->fetch_add(1); }, &ran, 2, 0);
    return ran.load();
}

}  // namespace

TEST(Ocr, LanguageOrder) {
    struct Case {
        QStringList installed, order;
    } cases[] = {{{"he-IL"}, {"en-US"}},
                 {{"he-IL", "en-GB"}, {"en-US", "en-GB"}},
                 {{"fr-FR", "de-DE"}, {"en-US", "de-DE", "fr-FR"}},
                 {{"pt-BR", "en-IN", "en-US"}, {"en-US", "en-IN", "pt-BR"}},
                 {{"ru-RU", "ar-SA"}, {"en-US"}},
                 {{"de", "EN-au", "en-ca"}, {"en-US", "EN-au", "en-ca", "de"}},
                 {{"sv-SE", "sv-SE", "vi-VN", "la"}, {"en-US", "sv-SE", "vi-VN"}}};
    for (const Case& c : cases) EXPECT_EQ(traktor_view::order_of_tags(c.installed), c.order) << c.installed.join(' ').toStdString();
    EXPECT_EQ(traktor_view::LATIN_LANGS.size(), 26);
}

TEST(Ocr, TheStateAfterTheFirstAttempt) {
    struct Case {
        QStringList tags;
        bool ok;
        QString missing, language, line;
    } cases[] = {{{"he-IL"}, false, "no_latin", "", "OCR: no English / Latin screen-reading language in Windows (installed: [he-IL])"},
                 {{"he-IL", "en-GB"}, true, "", "en-GB", "OCR: using en-GB (installed: [he-IL, en-GB])"},
                 {{"fr-FR", "de-DE"}, true, "", "de-DE", "OCR: using de-DE (installed: [fr-FR, de-DE])"},
                 {{"ru-RU", "ar-SA"}, false, "no_latin", "", "OCR: no English / Latin screen-reading language"}};
    for (const Case& c : cases) {
        LogCapture log;
        auto backend = std::make_shared<FakeOcrBackend>();
        backend->tags = c.tags;
        Ocr ocr(backend);
        EXPECT_FALSE(ocr.ok().has_value()) << "nothing is tried before it is asked";
        ocr._init();
        EXPECT_EQ(ocr.ok(), std::optional<bool>(c.ok));
        EXPECT_EQ(ocr.missing(), c.missing);
        EXPECT_EQ(ocr.language(), c.language);
        EXPECT_EQ(log.count(c.line, c.ok ? "INFO" : "WARNING"), 1) << c.line.toStdString();
    }
    auto backend = std::make_shared<FakeOcrBackend>();
    backend->tags = {"pt-BR", "en-IN", "en-US"};
    backend->refused = {"en-US", "en-IN"};
    Ocr ocr(backend);
    ocr._init();
    EXPECT_EQ(backend->tried, (QStringList{"en-US", "en-IN", "pt-BR"})) << "en-US is tried once";
    EXPECT_EQ(ocr.language(), "pt-BR");
}

TEST(Ocr, AServiceThatCannotBeUsedIsAnInitFailure) {
    LogCapture log;
    auto backend = std::make_shared<FakeOcrBackend>();
    backend->unusable = true;
    Ocr ocr(backend);
    ocr._init();
    EXPECT_EQ(ocr.ok(), std::optional<bool>(false));
    EXPECT_TRUE(ocr.missing().isEmpty()) << "no offer to install a language";
    EXPECT_EQ(log.count("OCR init failed", "ERROR"), 1);
    // Nothing is tried again, and reading gives nothing at once.
    EXPECT_TRUE(ocr.words(QImage(10, 10, QImage::Format_RGB32)).empty());
    ocr._init();
    EXPECT_EQ(backend->listings.load(), 1);
    EXPECT_EQ(backend->engine->reads.load(), 0);

    // A language whose engine throws is passed over quietly.
    auto skipping = std::make_shared<FakeOcrBackend>();
    skipping->tags = {"en-US", "da-DK"};
    skipping->throwing = {"en-US"};
    Ocr second(skipping);
    second._init();
    EXPECT_EQ(second.language(), "da-DK");
    EXPECT_EQ(log.count("OCR init failed"), 1);
}

TEST(Ocr, TheFirstReadingAndTheShellsOfferMakeOneEngine) {
    auto backend = std::make_shared<FakeOcrBackend>();
    Ocr ocr(backend);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { i % 2 ? ocr._init() : (void)ocr.words(QImage(4, 4, QImage::Format_RGB32)); });
    for (auto& t : threads) t.join();
    EXPECT_EQ(backend->listings.load(), 1);
    EXPECT_EQ(backend->tried, QStringList{"en-US"});
    EXPECT_EQ(ocr.ok(), std::optional<bool>(true));
}

TEST(Ocr, WordBoxesAreCutToWholePixelsLineByLine) {
    auto backend = std::make_shared<FakeOcrBackend>();
    backend->engine->otherwise = {ocr_line({{"SYNC", 10.9, 20.5, 30.99, 12.0}, {"MASTER", 50, 20, 40, 12}}), ocr_line({{"CUE", 10, 80.999, 20, 9}})};
    Ocr ocr(backend);
    EXPECT_EQ(ocr.words(QImage(100, 100, QImage::Format_ARGB32)),
              (std::vector<OcrWord>{{"SYNC", 10, 20, 30, 12}, {"MASTER", 50, 20, 40, 12}, {"CUE", 10, 80, 20, 9}}));
    backend->engine->fails = true;
    EXPECT_THROW(ocr.words(QImage(100, 100, QImage::Format_RGB32)), std::runtime_error);
    EXPECT_EQ(ocr.ok(), std::optional<bool>(true)) << "a failed reading changes nothing";
}

TEST(Tesseract, LanguageFilesNameTheirTags) {
    QTemporaryDir dir;
    for (const char* f : {"heb.traineddata", "eng.traineddata", "osd.traineddata", "deu.traineddata", "notes.txt"})
        QFile(dir.path() + QLatin1Char('/') + QLatin1String(f)).open(QIODevice::WriteOnly);
    TesseractBackend backend(dir.path());
    EXPECT_EQ(backend.installed_tags(), (QStringList{"de-DE", "en-US", "he-IL", "osd"}));
    EXPECT_EQ(traktor_view::order_of_tags(backend.installed_tags()), (QStringList{"en-US", "de-DE"}));
    EXPECT_EQ(TesseractBackend(dir.path() + "/none").installed_tags(), QStringList{});
}

TEST(Tesseract, BrokenOrMissingFilesGiveNoEngine) {
    LogCapture log;
    QTemporaryDir dir;
    QFile f(dir.path() + QStringLiteral("/eng.traineddata"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a model");
    f.close();
    Ocr ocr(std::make_shared<TesseractBackend>(dir.path()));
    ocr._init();
    EXPECT_EQ(ocr.ok(), std::optional<bool>(false));
    EXPECT_EQ(ocr.missing(), "no_latin");
    EXPECT_EQ(log.count("OCR: no English / Latin screen-reading language in Windows (installed: [en-US])", "WARNING"), 1);
    EXPECT_TRUE(ocr.words(QImage(10, 10, QImage::Format_RGB32)).empty());
}

TEST(Tesseract, WordsAreCleanedForTheReaders) {
    struct Case {
        QString in;
        QStringList out;
    } cases[] = {{"SYNC", {"SYNC"}},   {"|SYNC", {"SYNC"}},     {"CUE.", {"CUE"}},         {"‘Preparation’", {"Preparation"}},
                 {"DECKA", {"DECK", "A"}}, {"deckc", {"deck", "c"}}, {"DECKE", {"DECKE"}}, {"(12)", {"(12)"}},
                 {"122.00", {"122.00"}}, {"Preparation:", {"Preparation:"}}, {"|", {}}, {"...", {"."}}};
    for (const Case& c : cases) {
        QStringList got;
        for (const auto& w : tesseract_ocr::clean_word({c.in, 100, 10, 50, 9})) got << w.text;
        EXPECT_EQ(got, c.out) << c.in.toStdString();
    }
    const auto deck = tesseract_ocr::clean_word({"DECKB", 100, 10, 50, 9});
    ASSERT_EQ(deck.size(), 2u);
    EXPECT_LT(deck[0].x + deck[0].w, deck[1].x);
    EXPECT_EQ(deck[1].x + deck[1].w, 150);
}

TEST(Tesseract, OnlyPartsWithTextAreRead) {
    QImage blank(1920, 1080, QImage::Format_RGB32);
    blank.fill(QColor(19, 19, 19));
    EXPECT_TRUE(tesseract_ocr::pieces(tesseract_ocr::text_layer(blank)).empty());
    QImage one = blank;
    {
        QPainter p(&one);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        p.setFont(font);
        p.setPen(QColor(214, 214, 214));
        p.drawText(QPoint(300, 500), QStringLiteral("SYNC"));
        // A waveform is coloured area, not text.
        p.fillRect(QRect(100, 800, 1600, 60), QColor(222, 130, 40));
    }
    const auto parts = tesseract_ocr::pieces(tesseract_ocr::text_layer(one));
    ASSERT_FALSE(parts.empty());
    for (const auto& piece : parts) {
        EXPECT_TRUE(piece.rect.contains(QPoint(320, 495))) << "every piece holds the word";
        EXPECT_LT(piece.rect.width(), 200);
    }
}

TEST(Tesseract, TheTextLayerKeepsLabelsOfAnyInkAndDropsColouredAreas) {
    // Dark text on light is what the engine reads: a label's strokes come out dark and its
    // ground light, whether the label is light on a dark panel, coloured, or dark on a light
    // button; filled colour (a waveform, a lit button) becomes ground, text on it stays.
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(QColor(30, 30, 34));
    QPainter p(&img);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(17);
    font.setBold(true);
    p.setFont(font);
    struct Label {
        QRect box;  // the button behind the label; empty: none
        QColor fill, ink;
    } labels[] = {{{}, {}, QColor(220, 220, 220)},
                  {{}, {}, QColor(240, 150, 40)},
                  {QRect(200, 10, 80, 34), QColor(200, 200, 205), QColor(15, 15, 15)},
                  {QRect(200, 110, 80, 34), QColor(200, 30, 30), QColor(255, 240, 240)}};
    const QPoint at[] = {{20, 35}, {20, 135}, {215, 35}, {215, 135}};
    for (int i = 0; i < 4; ++i) {
        if (!labels[i].box.isEmpty()) p.fillRect(labels[i].box, labels[i].fill);
        p.setPen(labels[i].ink);
        p.drawText(at[i], QStringLiteral("CUE"));
    }
    p.fillRect(QRect(20, 160, 360, 30), QColor(40, 120, 230));  // a waveform strip
    p.end();
    const QImage layer = tesseract_ocr::text_layer(img);
    for (int i = 0; i < 4; ++i) {
        // The darkest and the lightest pixel of the label's line: ink and ground.
        int ink = 255, ground = 0;
        for (int y = at[i].y() - 13; y <= at[i].y(); ++y)
            for (int x = at[i].x(); x < at[i].x() + 40; ++x) {
                ink = std::min(ink, int(qGray(layer.pixel(x, y))));
                ground = std::max(ground, int(qGray(layer.pixel(x, y))));
            }
        EXPECT_LT(ink, 120) << "label " << i << ": its strokes stay dark";
        EXPECT_GE(ground, 180) << "label " << i << ": its ground is light";
        EXPECT_GT(qGray(layer.pixel(at[i].x() - 8, at[i].y() - 6)), 170) << "label " << i << ": beside it is ground";
    }
    for (const QPoint& q : {QPoint(100, 175), QPoint(30, 165), QPoint(370, 185)}) EXPECT_EQ(qGray(layer.pixel(q)), 255) << "waveform";
}

TEST(Tesseract, ReadsLabelsOfTheDrawnWindow) {
    Ocr ocr(make_platform_ocr_backend());
    const QImage img = traktor_picture(TraktorLayout::normal, QSize(1920, 1080), 1.25);
    ASSERT_EQ(team_of_two(), 2);
    const std::vector<OcrWord> words = ocr.words(img);
    // The reading borrows this thread as one of its engines, and only while it reads.
    EXPECT_EQ(team_of_two(), 2) << "this thread's parallel regions get their teams after a reading";
    ASSERT_EQ(ocr.ok(), std::optional<bool>(true)) << "tesseract-ocr-eng is one of the installed packages";
    EXPECT_EQ(ocr.language(), "en-US");
    int syncs = 0, cues = 0, preps = 0;
    for (const OcrWord& w : words) {
        syncs += w.text == QLatin1String("SYNC");
        cues += w.text == QLatin1String("CUE");
        preps += w.text == QLatin1String("Preparation");
        EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(QRect(w.x, w.y, w.w, w.h))) << w.text.toStdString();
    }
    EXPECT_EQ(syncs, 4);
    EXPECT_EQ(cues, 4);
    EXPECT_EQ(preps, 2) << "the Favorites slot and the playlist";
}

TEST(Tesseract, InstancesAreMadeOnTheFirstReadingAndLetGoWhenIdle) {
    const int before = tesseract_ocr::instances_loaded();
    Ocr ocr(std::make_shared<TesseractBackend>(QString(), std::chrono::milliseconds(300)));
    ocr._init();
    ASSERT_EQ(ocr.ok(), std::optional<bool>(true));
    EXPECT_EQ(tesseract_ocr::instances_loaded(), before) << "choosing the language keeps no instance";

    const QImage img = traktor_picture(TraktorLayout::normal, QSize(1920, 1080), 1.0);
    auto texts = [](const std::vector<OcrWord>& words) {
        QStringList out;
        for (const OcrWord& w : words) out << QStringLiteral("%1@%2,%3").arg(w.text).arg(w.x).arg(w.y);
        return out;
    };
    const QStringList first = texts(ocr.words(img));
    EXPECT_TRUE(first.filter(QRegularExpression("^SYNC@")).size() >= 2) << first.join(' ').toStdString();
    EXPECT_EQ(tesseract_ocr::instances_loaded(), before + 2) << "both sides read the window";

    QElapsedTimer waited;
    waited.start();
    while (tesseract_ocr::instances_loaded() != before && waited.elapsed() < 10000) QThread::msleep(20);
    EXPECT_EQ(tesseract_ocr::instances_loaded(), before) << "let go after the idle time";
    EXPECT_EQ(texts(ocr.words(img)), first) << "made again, they read the same";
}
