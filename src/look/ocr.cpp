#include "look/ocr.h"

#include "util/log.h"

#include <algorithm>
#include <cmath>

namespace quarlo {
namespace {

QString tag_list(const QStringList& tags) { return QLatin1Char('[') + tags.join(QStringLiteral(", ")) + QLatin1Char(']'); }

QString primary_subtag(const QString& tag) {
    const qsizetype dash = tag.indexOf(QLatin1Char('-'));
    return (dash < 0 ? tag : tag.left(dash)).toLower();
}

// The integer part of an engine's real-valued coordinate, kept where sums of coordinates stay
// within an int whatever an engine reports.
int whole(double v) {
    constexpr double LIMIT = 1 << 24;
    return std::isfinite(v) ? int(std::trunc(std::clamp(v, -LIMIT, LIMIT))) : 0;
}

}  // namespace

Ocr::Ocr(std::shared_ptr<OcrBackend> backend) : backend_(std::move(backend)) {}

std::optional<bool> Ocr::ok() const {
    std::lock_guard lock(state_mutex_);
    return ok_;
}

QString Ocr::missing() const {
    std::lock_guard lock(state_mutex_);
    return missing_;
}

QString Ocr::language() const {
    std::lock_guard lock(state_mutex_);
    return language_;
}

std::shared_ptr<OcrEngine> Ocr::engine() const {
    std::lock_guard lock(state_mutex_);
    return engine_;
}

std::shared_ptr<OcrEngine> Ocr::_choose_engine() {
    if (!backend_) throw std::runtime_error("no text-recognition service on this platform");
    const QStringList tags = backend_->installed_tags();
    for (const QString& tag : traktor_view::order_of_tags(tags)) {
        std::shared_ptr<OcrEngine> engine;
        try {
            engine = backend_->try_create(tag);
        } catch (...) {
            engine.reset();  // this language cannot be used; the next one may
        }
        if (!engine) continue;
        qCInfo(lcQuarlo, "OCR: using %s (installed: %s)", qUtf8Printable(tag), qUtf8Printable(tag_list(tags)));
        std::lock_guard lock(state_mutex_);
        missing_.clear();
        language_ = tag;
        return engine;
    }
    {
        std::lock_guard lock(state_mutex_);
        missing_ = QStringLiteral("no_latin");
    }
    qCWarning(lcQuarlo, "OCR: no English / Latin screen-reading language in Windows (installed: %s) — decks can't be found on the screen",
              qUtf8Printable(tag_list(tags)));
    return nullptr;
}

void Ocr::_init() {
    // The shell's offer and a first look may ask at the same moment: one engine, made once.
    std::lock_guard once(init_mutex_);
    if (ok().has_value()) return;
    try {
        std::shared_ptr<OcrEngine> engine = _choose_engine();
        std::lock_guard lock(state_mutex_);
        engine_ = std::move(engine);
        ok_ = bool(engine_);
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("OCR init failed"));
        std::lock_guard lock(state_mutex_);
        ok_ = false;
    }
}

std::vector<OcrWord> Ocr::words(const QImage& image) {
    if (!ok().has_value()) _init();
    // The engine stays alive for this call whatever happens to the recogniser meanwhile.
    const std::shared_ptr<OcrEngine> engine = this->engine();
    if (!engine || image.isNull()) return {};
    std::vector<OcrWord> out;
    for (const OcrEngineLine& line : engine->recognize(image))
        for (const OcrEngineWord& w : line) out.push_back({w.text, whole(w.x), whole(w.y), whole(w.w), whole(w.h)});
    return out;
}

}  // namespace quarlo

namespace quarlo::traktor_view {

const QSet<QString> LATIN_LANGS = {
    QStringLiteral("ca"), QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("de"), QStringLiteral("en"),
    QStringLiteral("es"), QStringLiteral("et"), QStringLiteral("fi"), QStringLiteral("fr"), QStringLiteral("hr"),
    QStringLiteral("hu"), QStringLiteral("id"), QStringLiteral("it"), QStringLiteral("lt"), QStringLiteral("lv"),
    QStringLiteral("ms"), QStringLiteral("nb"), QStringLiteral("nl"), QStringLiteral("pl"), QStringLiteral("pt"),
    QStringLiteral("ro"), QStringLiteral("sk"), QStringLiteral("sl"), QStringLiteral("sv"), QStringLiteral("tr"),
    QStringLiteral("vi")};

QStringList order_of_tags(const QStringList& installed) {
    QStringList latin;
    for (const QString& tag : installed)
        if (LATIN_LANGS.contains(primary_subtag(tag))) latin << tag;
    std::stable_sort(latin.begin(), latin.end(), [](const QString& a, const QString& b) {
        const bool ea = a.toLower().startsWith(QLatin1String("en")), eb = b.toLower().startsWith(QLatin1String("en"));
        if (ea != eb) return ea;
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    QStringList order{QStringLiteral("en-US")};
    for (const QString& tag : latin)
        if (!order.contains(tag)) order << tag;
    return order;
}

namespace {
std::mutex g_ocr_mutex;
std::shared_ptr<Ocr> g_ocr;
}  // namespace

Ocr& _ocr() {
    std::lock_guard lock(g_ocr_mutex);
    if (!g_ocr) g_ocr = std::make_shared<Ocr>(make_platform_ocr_backend());
    return *g_ocr;
}

std::shared_ptr<Ocr> install_ocr(std::shared_ptr<Ocr> ocr) {
    std::lock_guard lock(g_ocr_mutex);
    std::swap(g_ocr, ocr);
    return ocr;
}

}  // namespace quarlo::traktor_view
