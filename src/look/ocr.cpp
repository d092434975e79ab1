#include "look/ocr.h"

#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>
#include <tesseract/baseapi.h>

QUARLO_LOGGER(lcLook, "quarlo.traktor_view")

namespace quarlo {
namespace {

// Languages written in the Latin alphabet, as the engine names its language files.
const QStringList& latin_codes() {
    static const QStringList codes = {
        QStringLiteral("eng"), QStringLiteral("deu"), QStringLiteral("fra"), QStringLiteral("spa"), QStringLiteral("ita"),
        QStringLiteral("por"), QStringLiteral("nld"), QStringLiteral("pol"), QStringLiteral("ces"), QStringLiteral("swe"),
        QStringLiteral("dan"), QStringLiteral("nor"), QStringLiteral("fin"), QStringLiteral("ron"), QStringLiteral("hun"),
        QStringLiteral("tur"), QStringLiteral("cat"), QStringLiteral("slk"), QStringLiteral("slv"), QStringLiteral("hrv"),
        QStringLiteral("lat"), QStringLiteral("ind"), QStringLiteral("vie")};
    return codes;
}

// The engine of traktor_view::_ocr(), once it exists.
Ocr* process_engine = nullptr;

QString default_data_dir() {
    if (const QString env = qEnvironmentVariable("TESSDATA_PREFIX"); !env.isEmpty()) return env;
    for (const char* d : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"})
        if (QFileInfo(QString::fromLatin1(d)).isDir()) return QString::fromLatin1(d);
    return {};
}

}  // namespace

Ocr::Ocr(QString data_dir) : data_dir_(std::move(data_dir)) {}

Ocr::~Ocr() { end(); }

void Ocr::end() {
    std::lock_guard lock(mutex_);
    if (api_) api_->End();
    api_.reset();
}

std::optional<bool> Ocr::ok() const {
    std::lock_guard lock(mutex_);
    return ok_;
}

QString Ocr::missing() const {
    std::lock_guard lock(mutex_);
    return missing_;
}

QString Ocr::language() const {
    std::lock_guard lock(mutex_);
    return language_;
}

QStringList Ocr::latin_languages(const QString& folder) {
    QStringList found;
    for (const QString& code : latin_codes())
        if (QFileInfo::exists(folder + QLatin1Char('/') + code + QStringLiteral(".traineddata"))) found << code;
    return found;
}

void Ocr::_init() {
    std::lock_guard lock(mutex_);
    if (ok_.has_value()) return;
    try {
        const QString folder = data_dir_.isEmpty() ? default_data_dir() : data_dir_;
        const QStringList languages = latin_languages(folder);
        if (languages.isEmpty()) {
            ok_ = false;
            missing_ = QStringLiteral("no_latin");
            return;
        }
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const QByteArray dir = QFile::encodeName(folder);
        if (api->Init(dir.constData(), languages.first().toLatin1().constData()) != 0)
            throw std::runtime_error("the text-recognition engine did not start with " + languages.first().toStdString());
        api_ = std::move(api);
        language_ = languages.first();
        ok_ = true;
        // Tesseract keeps the language models in a cache of its own, made during the first
        // Init and so ended at exit before the process's engine, which was made earlier: the
        // cache then counts the models still in use as leaked. An exit handler registered now
        // runs before the cache ends and hands the models back first.
        if (this == process_engine) std::atexit([] { process_engine->end(); });
    } catch (...) {
        ok_ = false;
        log::error_current(lcLook(), QStringLiteral("OCR init failed"));
    }
}

}  // namespace quarlo

namespace quarlo::traktor_view {

Ocr& _ocr() {
    static Ocr engine;
    [[maybe_unused]] static const bool marked = (process_engine = &engine, true);
    return engine;
}

}  // namespace quarlo::traktor_view
