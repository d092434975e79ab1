#include "support/fake_ocr.h"

#include <stdexcept>

namespace quarlo::test {

std::vector<OcrEngineLine> FakeOcrEngine::recognize(const QImage& image) {
    ++reads;
    std::lock_guard lock(mutex);
    last_size = image.size();
    if (fails) throw std::runtime_error("scripted recognition failure");
    for (const auto& [picture, lines] : pictures)
        if (picture == image) return lines;
    if (image.width() < min_width) return {};
    return otherwise;
}

QStringList FakeOcrBackend::installed_tags() {
    ++listings;
    if (unusable) throw std::runtime_error("scripted: the recognition service cannot be used");
    return tags;
}

std::shared_ptr<OcrEngine> FakeOcrBackend::try_create(const QString& tag) {
    tried << tag;
    if (throwing.count(tag)) throw std::runtime_error("scripted: engine creation failed");
    if (refused.count(tag) || !tags.contains(tag)) return nullptr;
    return engine;
}

OcrEngineLine ocr_line(std::initializer_list<OcrEngineWord> words) { return OcrEngineLine(words); }

FakeOcrScope::FakeOcrScope() { previous_ = traktor_view::install_ocr(std::make_shared<Ocr>(backend)); }

FakeOcrScope::~FakeOcrScope() { traktor_view::install_ocr(previous_); }

}  // namespace quarlo::test
