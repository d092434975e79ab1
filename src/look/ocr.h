#pragma once
// The one text-recognition engine of the process. It reads the DJ software's button labels, so
// it needs a Latin-alphabet language; where none is installed, `missing` says so and the shell
// offers to install one. Both facts keep the outcome of the first initialisation.
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace tesseract {
class TessBaseAPI;
}

namespace quarlo {

class Ocr {
public:
    // `data_dir` overrides where the language files are looked for (tests); empty: the engine's own.
    explicit Ocr(QString data_dir = {});
    ~Ocr();

    // None until initialised, then whether an engine was made.
    std::optional<bool> ok() const;
    // "no_latin" when no English or other Latin-alphabet language is installed; empty otherwise.
    QString missing() const;
    // The language the engine reads ("eng" first); empty without an engine.
    QString language() const;

    // Makes the engine once; later calls do nothing. Safe to call from several threads at once.
    void _init();
    // Frees the engine; ok() keeps telling how the initialisation went.
    void end();

    // The installed languages usable for button labels, English first, from the language files
    // found in `folder`.
    static QStringList latin_languages(const QString& folder);

private:
    mutable std::mutex mutex_;
    QString data_dir_;
    std::optional<bool> ok_;
    QString missing_;
    QString language_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace quarlo

namespace quarlo::traktor_view {

// The process's engine.
Ocr& _ocr();

}  // namespace quarlo::traktor_view
