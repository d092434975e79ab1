#pragma once
// The text recogniser of the screen look. It reads the DJ software's button and panel labels, so
// any Latin-alphabet recognition language will do: English first, else another installed one.
// It chooses once, keeps its engine for the life of the process and turns a picture into words
// with their boxes. The system's recognition service is a backend behind a small interface (the
// Tesseract engine on this platform); tests give it a scripted one.
#include <QImage>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quarlo {

// One recognised word with its box, in whole pixels of the picture that was read.
struct OcrWord {
    QString text;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const OcrWord&, const OcrWord&) = default;
};

// A word as an engine reports it: its box in real-valued pixels.
struct OcrEngineWord {
    QString text;
    double x = 0, y = 0, w = 0, h = 0;
};
using OcrEngineLine = std::vector<OcrEngineWord>;

// An engine made for one language.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    // The picture's lines in reading order, each with its words in order. Holds no picture after
    // it returns. Throws when recognition fails.
    virtual std::vector<OcrEngineLine> recognize(const QImage& image) = 0;
};

// The system's recognition service.
class OcrBackend {
public:
    virtual ~OcrBackend() = default;
    // The installed recognition languages as language tags ("en-US", "he-IL"), in the system's
    // order. Throws when the service cannot be used at all.
    virtual QStringList installed_tags() = 0;
    // An engine for the language, or null when the system cannot recognise it. A throw counts
    // as null.
    virtual std::shared_ptr<OcrEngine> try_create(const QString& tag) = 0;
    // The system package that holds the English recognition language, which only the user can
    // install; empty where the system adds the language itself (Windows).
    virtual QString package() const { return {}; }
};

class Ocr {
public:
    explicit Ocr(std::shared_ptr<OcrBackend> backend);

    // None until the first attempt, then whether an engine exists. Never goes back to none.
    std::optional<bool> ok() const;
    // "no_latin" when the system has neither English nor another Latin-alphabet recognition
    // language; empty in every other case (not tried, an engine exists, the attempt failed).
    QString missing() const;
    // The tag of the language in use; empty without an engine.
    QString language() const;
    // The backend's package for the English recognition language; empty without one.
    QString package() const { return backend_ ? backend_->package() : QString(); }
    // The engine in use (for the benchmark's memory figure); null without one.
    std::shared_ptr<OcrEngine> engine() const;

    // Chooses the language and makes the engine, once for the life of the object, also when
    // several threads ask at the same moment. Never throws: a service that cannot be used is
    // logged as "OCR init failed" and leaves `ok` false.
    void _init();

    // The words of the picture, lines first, then words within a line; boxes cut to whole
    // pixels. Empty at once without an engine. A failure of the recognition itself passes on.
    std::vector<OcrWord> words(const QImage& image);

private:
    std::shared_ptr<OcrEngine> _choose_engine();

    std::shared_ptr<OcrBackend> backend_;
    std::mutex init_mutex_;
    mutable std::mutex state_mutex_;
    std::optional<bool> ok_;
    QString missing_;
    QString language_;
    std::shared_ptr<OcrEngine> engine_;
};

// The recognition service of this platform.
std::shared_ptr<OcrBackend> make_platform_ocr_backend();

}  // namespace quarlo

namespace quarlo::traktor_view {

// Primary language subtags of the recognition languages that read the Latin alphabet.
extern const QSet<QString> LATIN_LANGS;

// The order in which languages are tried: "en-US" first (also when not installed, and only
// once), then the installed Latin-alphabet tags, English variants first, each group in ordinal
// order of the tag.
QStringList order_of_tags(const QStringList& installed);

// The process's recogniser, made with the platform's backend on first use.
Ocr& _ocr();
// Replaces it (tests); returns the one it replaced. Not while an analysis runs.
std::shared_ptr<Ocr> install_ocr(std::shared_ptr<Ocr> ocr);

}  // namespace quarlo::traktor_view
