#pragma once
// The recognition service of this platform: Tesseract with its installed language files. A file
// "<code>.traineddata" stands for the language tag Windows would name (eng is en-US, deu de-DE);
// a code outside the known Latin-alphabet languages keeps its own name and so never counts as
// Latin.
//
// An engine reads a whole window picture in horizontal bands cut between lines of text (a block
// too tall to cut is read in bands that overlap, and a word two of them saw is kept once); rows and
// stretches of a band without text-like contrast are skipped, and the pieces left are shared
// between two single-threaded Tesseract instances running side by side.
#include "look/ocr.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace quarlo {

class TesseractBackend : public OcrBackend {
public:
    // How long an engine keeps its Tesseract instances after the last picture it read.
    static constexpr std::chrono::milliseconds KEEP_IDLE{std::chrono::minutes(10)};

    // `data_dir`: where the language files are; empty: TESSDATA_PREFIX, else the system's folder.
    explicit TesseractBackend(QString data_dir = {}, std::chrono::milliseconds idle = KEEP_IDLE);

    QStringList installed_tags() override;
    std::shared_ptr<OcrEngine> try_create(const QString& tag) override;
    QString package() const override { return QStringLiteral("tesseract-ocr-eng"); }

    // The language tag of a language file's code ("eng" gives "en-US"); unknown codes as they are.
    static QString tag_of(const QString& code);

private:
    QString folder() const;
    QString data_dir_;
    std::chrono::milliseconds idle_;
};

}  // namespace quarlo

namespace quarlo::tesseract_ocr {

// The readers expect label words as a person reads them; the engine sometimes joins a letter to
// the word before it ("DECKA") or keeps a stray mark at a word's edge ("|SYNC", "CUE."). Gives
// the cleaned word or words of one recognised word (empty when nothing is left).
std::vector<OcrEngineWord> clean_word(const OcrEngineWord& word);

// The grey copy the engine reads: dark text on a light ground. Wide areas of strong colour
// (waveforms, lit cells) become ground, so that only text-like shapes are left to read.
QImage text_layer(const QImage& image);

// A part of the picture worth reading: its rectangle, and the rows whose words it owns.
struct Piece {
    QRect rect;
    int own_top = 0;     // a word belongs here when the middle of its box lies in [own_top, own_bottom)
    int own_bottom = 0;
};
// The parts of the text layer to read, in reading order.
std::vector<Piece> pieces(const QImage& layer);

// The Tesseract instances alive in the process now, all engines together.
int instances_loaded();

}  // namespace quarlo::tesseract_ocr
