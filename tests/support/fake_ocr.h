#pragma once
// A scripted recognition service for tests: which languages are installed, which of them give an
// engine, and what the engine reads in each picture (or that it fails).
#include "look/ocr.h"

#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace quarlo::test {

class FakeOcrEngine : public OcrEngine {
public:
    std::vector<OcrEngineLine> recognize(const QImage& image) override;

    // What each picture shows (compared pixel by pixel), else `otherwise`.
    std::vector<std::pair<QImage, std::vector<OcrEngineLine>>> pictures;
    std::vector<OcrEngineLine> otherwise;
    // Pictures narrower than this show nothing (a part read again is no whole window).
    int min_width = 0;
    bool fails = false;  // recognition throws
    std::atomic<int> reads{0};
    QSize last_size;     // of the picture read last
    std::mutex mutex;
};

class FakeOcrBackend : public OcrBackend {
public:
    QStringList installed_tags() override;
    std::shared_ptr<OcrEngine> try_create(const QString& tag) override;

    QStringList tags{QStringLiteral("en-US")};
    bool unusable = false;         // the service itself cannot be used
    std::set<QString> refused;     // no engine for these tags
    std::set<QString> throwing;    // making an engine for these throws
    QStringList tried;             // the tags asked for, in order
    std::atomic<int> listings{0};
    std::shared_ptr<FakeOcrEngine> engine = std::make_shared<FakeOcrEngine>();
};

// One line of words, each given as text and its box.
OcrEngineLine ocr_line(std::initializer_list<OcrEngineWord> words);

// Installs a recogniser over a fresh fake service for the life of the object.
class FakeOcrScope {
public:
    FakeOcrScope();
    ~FakeOcrScope();
    std::shared_ptr<FakeOcrBackend> backend = std::make_shared<FakeOcrBackend>();

private:
    std::shared_ptr<Ocr> previous_;
};

}  // namespace quarlo::test
