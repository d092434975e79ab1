#include "look/ocr_tesseract.h"

#include "look/ocr.h"
#include "look/omp_runtime.h"
#include "util/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>
#include <omp.h>
#include <tesseract/baseapi.h>

namespace {

// Set on the threads that run the engines, which never get more than themselves (see recognize).
thread_local bool g_engine_thread = false;
// The sections of the region run directly on this thread: how many, and how many were handed out.
struct DirectSections {
    bool active = false;
    unsigned count = 0, given = 0;
};
thread_local DirectSections g_sections;

template <typename F>
F runtime_entry(const char* name, const char* version) {
    return reinterpret_cast<F>(quarlo::omp_runtime::entry(name, version));
}

}  // namespace

// The engine opens a parallel region for every step of its networks. With a team of one the
// runtime still starts and ends a team and wakes its barrier through the kernel each time, about
// a seventh of a reading's time. On the engines' threads a region's body runs directly, as a team
// of one runs it: its loops divide their work by omp_get_num_threads and omp_get_thread_num, which
// give 1 and 0 outside a team, and its sections are handed out in order. Every other caller gets
// the runtime's own entries.
extern "C" {

void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags) {
    using Entry = void (*)(void (*)(void*), void*, unsigned, unsigned);
    static const auto runtime = runtime_entry<Entry>("GOMP_parallel", "GOMP_4.0");
    if (!g_engine_thread && runtime) return runtime(fn, data, num_threads, flags);
    const DirectSections outer = std::exchange(g_sections, DirectSections{});
    fn(data);
    g_sections = outer;
}

void GOMP_parallel_sections(void (*fn)(void*), void* data, unsigned num_threads, unsigned count, unsigned flags) {
    using Entry = void (*)(void (*)(void*), void*, unsigned, unsigned, unsigned);
    static const auto runtime = runtime_entry<Entry>("GOMP_parallel_sections", "GOMP_4.0");
    if (!g_engine_thread && runtime) return runtime(fn, data, num_threads, count, flags);
    const DirectSections outer = std::exchange(g_sections, DirectSections{true, count, 0});
    fn(data);
    g_sections = outer;
}

unsigned GOMP_sections_next() {
    static const auto runtime = runtime_entry<unsigned (*)()>("GOMP_sections_next", "GOMP_1.0");
    if (!g_sections.active && runtime) return runtime();
    return g_sections.given < g_sections.count ? ++g_sections.given : 0;
}

void GOMP_sections_end_nowait() {
    static const auto runtime = runtime_entry<void (*)()>("GOMP_sections_end_nowait", "GOMP_1.0");
    if (!g_sections.active && runtime) runtime();
}

}  // extern "C"

namespace quarlo {
namespace {

// Tesseract's language codes and the tags Windows gives the same languages: the 26 that read the
// Latin alphabet, and common others, which must never count as Latin.
const QHash<QString, QString>& code_tags() {
    static const QHash<QString, QString> tags = {
        {"cat", "ca-ES"}, {"ces", "cs-CZ"}, {"dan", "da-DK"}, {"deu", "de-DE"}, {"eng", "en-US"}, {"spa", "es-ES"},
        {"est", "et-EE"}, {"fin", "fi-FI"}, {"fra", "fr-FR"}, {"hrv", "hr-HR"}, {"hun", "hu-HU"}, {"ind", "id-ID"},
        {"ita", "it-IT"}, {"lit", "lt-LT"}, {"lav", "lv-LV"}, {"msa", "ms-MY"}, {"nor", "nb-NO"}, {"nld", "nl-NL"},
        {"pol", "pl-PL"}, {"por", "pt-PT"}, {"ron", "ro-RO"}, {"slk", "sk-SK"}, {"slv", "sl-SI"}, {"swe", "sv-SE"},
        {"tur", "tr-TR"}, {"vie", "vi-VN"},
        {"heb", "he-IL"}, {"ara", "ar-SA"}, {"rus", "ru-RU"}, {"ukr", "uk-UA"}, {"ell", "el-GR"}, {"bul", "bg-BG"},
        {"fas", "fa-IR"}, {"hin", "hi-IN"}, {"tha", "th-TH"}, {"jpn", "ja-JP"}, {"kor", "ko-KR"},
        {"chi_sim", "zh-CN"}, {"chi_tra", "zh-TW"}};
    return tags;
}

constexpr int BAND = 80;       // the most rows read in one go
constexpr int OVERLAP = 28;    // rows shared by two bands of one taller block: the tallest word read whole
constexpr int EDGE_STEP = 64;  // grey step between neighbouring pixels that counts as an edge
constexpr int SPLIT = 400;     // columns without an edge that cut a band in two
constexpr int PAD = 10;        // kept around the edges of a piece
constexpr int MIN_EDGES = 6;   // fewer edges than this: no text here

std::atomic<int> g_loaded{0};

// The two Tesseract instances of an engine hold about 14 MB each. They are made when a picture
// is first read and let go after IDLE without one: a DJ loads songs in bursts (a set), and
// between sets the program waits in the tray beside the DJ software for hours.
class TesseractEngine : public OcrEngine {
public:
    explicit TesseractEngine(std::chrono::milliseconds idle) : idle_(idle) {}

    bool start(const QString& folder, const QString& code) {
        dir_ = QFile::encodeName(folder);
        lang_ = code.toUtf8();
        // One instance made and let go at once proves that the language's file loads: a broken
        // file shows as a failed start, as it would on reading.
        if (!made()) return false;
        // Tesseract keeps the models it loaded in a cache of its own whose destructor is registered
        // by the first Init; an engine freed after it cannot hand its models back and they leak.
        // A handler registered now runs before that destructor and frees the program's engine.
        static std::once_flag exit_hook;
        std::call_once(exit_hook, [] { std::atexit([] { traktor_view::install_ocr(nullptr); }); });
        reaper_ = std::thread([this] { reap(); });
        return true;
    }
    ~TesseractEngine() override {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        if (reaper_.joinable()) reaper_.join();
        let_go();
    }

    std::vector<OcrEngineLine> recognize(const QImage& image) override {
        std::unique_lock lock(mutex_);
        struct Used {
            TesseractEngine& e;
            ~Used() {
                e.last_use_ = std::chrono::steady_clock::now();
                e.wake_.notify_all();
            }
        } used{*this};
        const QImage layer = tesseract_ocr::text_layer(image);
        const std::vector<tesseract_ocr::Piece> jobs = tesseract_ocr::pieces(layer);
        std::vector<std::vector<OcrEngineLine>> found(jobs.size());
        // The largest pieces first, so that the two engines end at about the same time; the lines
        // still come out in reading order.
        std::vector<size_t> order(jobs.size());
        std::iota(order.begin(), order.end(), size_t(0));
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return qint64(jobs[a].rect.width()) * jobs[a].rect.height() > qint64(jobs[b].rect.width()) * jobs[b].rect.height();
        });
        std::atomic<size_t> next{0};
        std::exception_ptr failures[2];
        auto work = [&](int engine) {
            try {
                // OpenMP inside the engine would spread one band over many threads (some of its
                // loops ask for a fixed number) and slow both engines down; while it reads, no
                // parallel region started from this thread gets more than the thread itself. The
                // caller's thread is one of the engines' and gets its own settings back after.
                struct Unmark {
                    int levels = omp_get_max_active_levels(), threads = omp_get_max_threads();
                    ~Unmark() {
                        g_engine_thread = false;
                        omp_set_max_active_levels(levels);
                        omp_set_num_threads(threads);
                    }
                } unmark;
                omp_set_max_active_levels(0);
                omp_set_num_threads(1);
                g_engine_thread = true;
                // Each side makes its own instance when it has none: the other side reads meanwhile.
                if (!apis_[engine]) {
                    if (!(apis_[engine] = made())) throw std::runtime_error("text recognition could not start");
                    ++g_loaded;
                }
                for (size_t k = next++; k < jobs.size(); k = next++) found[order[k]] = read(*apis_[engine], layer, jobs[order[k]]);
            } catch (...) {
                failures[engine] = std::current_exception();
            }
        };
        if (jobs.size() > 1) {
            std::thread helper(work, 1);
            work(0);
            helper.join();
        } else {
            work(0);
        }
        for (const auto& f : failures)
            if (f) std::rethrow_exception(f);
        std::vector<OcrEngineLine> lines;
        for (auto& piece : found)
            for (auto& line : piece) lines.push_back(std::move(line));
        return lines;
    }

private:
    static std::vector<OcrEngineLine> read(tesseract::TessBaseAPI& api, const QImage& layer, const tesseract_ocr::Piece& piece) {
        const QRect& r = piece.rect;
        api.SetImage(layer.constBits() + qsizetype(r.y()) * layer.bytesPerLine() + r.x(), r.width(), r.height(), 1,
                     int(layer.bytesPerLine()));
        if (api.Recognize(nullptr) != 0) throw std::runtime_error("text recognition failed");
        std::vector<OcrEngineLine> lines;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it) return lines;
        bool new_line = true;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) new_line = true;
            std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
            int l = 0, t = 0, rr = 0, b = 0;
            if (!text || !it->BoundingBox(tesseract::RIL_WORD, &l, &t, &rr, &b)) continue;
            const double middle = r.y() + (t + b) / 2.0;
            if (middle < piece.own_top || middle >= piece.own_bottom) continue;  // the neighbouring band's word
            const OcrEngineWord word{QString::fromUtf8(text.get()), double(r.x() + l), double(r.y() + t), double(rr - l), double(b - t)};
            for (OcrEngineWord& w : tesseract_ocr::clean_word(word)) {
                if (new_line || lines.empty()) lines.emplace_back();
                new_line = false;
                lines.back().push_back(std::move(w));
            }
        } while (it->Next(tesseract::RIL_WORD));
        api.Clear();
        return lines;
    }

    // A ready instance, or none when the language's file does not load. Instances are made one
    // at a time: Init sets options that all instances of the process share.
    std::unique_ptr<tesseract::TessBaseAPI> made() const {
        static std::mutex making;
        std::lock_guard lock(making);
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        // Messages of the engine go nowhere.
        api->SetVariable("debug_file", "/dev/null");
        if (api->Init(dir_.constData(), lang_.constData(), tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
        api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
        // The picture comes already inverted to dark text on light.
        api->SetVariable("tessedit_do_invert", "0");
        api->SetVariable("user_defined_dpi", "96");
        return api;
    }
    void let_go() {
        for (auto& api : apis_) {
            if (!api) continue;
            api->End();
            api.reset();
            --g_loaded;
        }
    }
    bool loaded() const { return apis_[0] || apis_[1]; }

    // Lets the instances go once no picture was read for idle_; waits without waking meanwhile.
    void reap() {
        std::unique_lock lock(mutex_);
        while (!closing_) {
            if (!loaded()) {
                wake_.wait(lock);
                continue;
            }
            const auto due = last_use_ + idle_;
            if (std::chrono::steady_clock::now() >= due) {
                let_go();
                memory::give_back();
                continue;
            }
            wake_.wait_until(lock, due);
        }
    }

    const std::chrono::milliseconds idle_;
    QByteArray dir_, lang_;
    std::mutex mutex_;  // held while a picture is read
    std::condition_variable wake_;
    std::chrono::steady_clock::time_point last_use_;
    bool closing_ = false;
    std::thread reaper_;
    std::unique_ptr<tesseract::TessBaseAPI> apis_[2];
};

}  // namespace

TesseractBackend::TesseractBackend(QString data_dir, std::chrono::milliseconds idle)
    : data_dir_(std::move(data_dir)), idle_(idle) {}

QString TesseractBackend::folder() const {
    if (!data_dir_.isEmpty()) return data_dir_;
    if (const QString env = qEnvironmentVariable("TESSDATA_PREFIX"); !env.isEmpty()) return env;
    for (const char* d : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata", "/usr/share/tessdata"})
        if (QFileInfo(QString::fromLatin1(d)).isDir()) return QString::fromLatin1(d);
    return {};
}

QString TesseractBackend::tag_of(const QString& code) { return code_tags().value(code, code); }

QStringList TesseractBackend::installed_tags() {
    QStringList tags;
    const QString dir = folder();
    if (dir.isEmpty()) return tags;
    for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files, QDir::Name))
        tags << tag_of(f.completeBaseName());
    return tags;
}

std::shared_ptr<OcrEngine> TesseractBackend::try_create(const QString& tag) {
    const QString dir = folder();
    for (const QFileInfo& f : QDir(dir).entryInfoList({QStringLiteral("*.traineddata")}, QDir::Files, QDir::Name)) {
        if (tag_of(f.completeBaseName()) != tag) continue;
        auto engine = std::make_shared<TesseractEngine>(idle_);
        if (engine->start(dir, f.completeBaseName())) return engine;
        return nullptr;
    }
    return nullptr;
}

std::shared_ptr<OcrBackend> make_platform_ocr_backend() { return std::make_shared<TesseractBackend>(); }

}  // namespace quarlo

namespace quarlo::tesseract_ocr {

int instances_loaded() { return g_loaded.load(); }

namespace {

// A shape of strong colour shaped like a letter or a word: small, made of strokes rather than
// filled (a bold letter as small as a label's may be nearly filled), and no lone bar taller than
// a label's letters. Labels drawn in colour (an orange CUE, a blue SYNC) are such shapes and must
// stay readable; a waveform, a lit button or a coloured panel is none.
constexpr int LETTER_MAX_W = 200, LETTER_MAX_H = 64, BAR_MAX_H = 20, SOLID_LETTER_W = 16, SOLID_LETTER_H = 24;
// A light shape that is a ground for dark text (a light button or panel): wide, high and mostly
// filled, unlike a light letter.
constexpr int GROUND_MIN_W = 24, GROUND_MIN_H = 16;
// Grey levels of the layer at or above this are ground (panels up to about grey 55, light buttons
// from grey 200).
constexpr int GROUND_LEVEL = 200;
// Inside a light ground: a pixel this far from the ground's own grey is text.
constexpr int TEXT_CONTRAST = 90;

// A run of marked pixels in one row, and the shape (the 8-connected marked pixels) it is part of.
struct Run {
    int y, x0, x1;  // columns x0 to x1 - 1 of row y
    int parent;
};
struct Shape {
    int l = INT_MAX, t = INT_MAX, r = -1, b = -1;
    qint64 pixels = 0;
    int width() const { return r - l + 1; }
    int height() const { return b - t + 1; }
    bool filled(int tenths) const { return pixels * 10 >= qint64(width()) * height() * tenths; }
};

int root_of(std::vector<Run>& runs, int i) {
    while (runs[size_t(i)].parent != i) {
        runs[size_t(i)].parent = runs[size_t(runs[size_t(i)].parent)].parent;
        i = runs[size_t(i)].parent;
    }
    return i;
}

// The runs of the pixels marked in `marks` (w by h), each with its shape (`shapes`, by root run).
std::vector<Run> shapes_of(const std::vector<uchar>& marks, int w, int h, std::vector<Shape>& shapes) {
    std::vector<Run> runs;
    int above_begin = 0, above_end = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* m = marks.data() + size_t(y) * size_t(w);
        // The row above's runs, left to right; those ending left of this run touch no later one.
        int first = above_begin;
        const int row_begin = int(runs.size());
        for (int x = 0; x < w;) {
            if (!m[x]) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < w && m[x]) ++x;
            const int self = int(runs.size());
            runs.push_back({y, x0, x, self});
            // Touching a run of the row above, corners included.
            while (first < above_end && runs[size_t(first)].x1 < x0) ++first;
            for (int j = first; j < above_end && runs[size_t(j)].x0 <= x; ++j) {
                const int a = root_of(runs, j), b = root_of(runs, self);
                if (a != b) runs[size_t(std::max(a, b))].parent = std::min(a, b);
            }
        }
        above_begin = row_begin;
        above_end = int(runs.size());
    }
    shapes.assign(runs.size(), Shape{});
    for (int i = 0; i < int(runs.size()); ++i) {
        Shape& s = shapes[size_t(root_of(runs, i))];
        const Run& run = runs[size_t(i)];
        s.l = std::min(s.l, run.x0);
        s.r = std::max(s.r, run.x1 - 1);
        s.t = std::min(s.t, run.y);
        s.b = std::max(s.b, run.y);
        s.pixels += run.x1 - run.x0;
    }
    return runs;
}

bool letter_like(const Shape& s) {
    const bool solid_letter = s.width() <= SOLID_LETTER_W && s.height() <= SOLID_LETTER_H;
    return s.width() <= LETTER_MAX_W && s.height() <= LETTER_MAX_H && (solid_letter || !s.filled(7)) &&
           !(s.width() <= 3 && s.height() > BAR_MAX_H);
}

// A line one to four pixels thick and longer than any letter: a play head, a marker, a rule.
bool thin_line(const Shape& s) {
    return (s.width() <= 4 && s.height() > BAR_MAX_H) || (s.height() <= 4 && s.width() > LETTER_MAX_W);
}

// A light shape that cannot be text: larger than any letter, a hairline bar taller than a label's
// letters (a light waveform's bars) or a rule. A solid light letter (a title's bold I) is none of
// these, however filled.
bool light_clutter(const Shape& s) {
    return s.width() > LETTER_MAX_W || s.height() > LETTER_MAX_H || (s.width() <= 2 && s.height() > BAR_MAX_H);
}

// Marks with 2 the marked pixels (1 in `marks`, w by h) of the shapes that look like text, and
// with 3 those of thin lines.
void mark_letters(std::vector<uchar>& marks, int w, int h) {
    std::vector<Shape> shapes;
    std::vector<Run> runs = shapes_of(marks, w, h, shapes);
    for (int i = 0; i < int(runs.size()); ++i) {
        const Shape& s = shapes[size_t(root_of(runs, i))];
        const uchar mark = letter_like(s) ? 2 : thin_line(s) ? 3 : 1;
        if (mark == 1) continue;
        const Run& run = runs[size_t(i)];
        std::fill(marks.begin() + qsizetype(run.y) * w + run.x0, marks.begin() + qsizetype(run.y) * w + run.x1, mark);
    }
}

// Turns the marks of light pixels (w by h) into marks of light grounds (1): the rectangles of the
// light shapes wide, high and filled enough to carry text, with the text inside them. Light
// shapes that are neither ground nor letters (a light waveform, a separator line, a fader) are
// marked 3: they are no text either.
void mark_light_grounds(std::vector<uchar>& light, int w, int h, const QImage& inverted, std::vector<uchar>& fill) {
    std::vector<Shape> shapes;
    const std::vector<Run> runs = shapes_of(light, w, h, shapes);
    std::fill(light.begin(), light.end(), uchar(0));
    std::vector<uchar> ground(runs.size(), 0);
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].parent != int(i)) continue;  // a root's shape holds the whole shape
        const Shape& s = shapes[i];
        // A box that carries text is nearly full: its text takes a small part of it. A light
        // waveform's envelope fills much less of its bounding box.
        if (s.width() >= GROUND_MIN_W && s.height() >= GROUND_MIN_H && s.filled(8)) {
            ground[i] = 1;
        } else if (light_clutter(s)) {
            ground[i] = 3;
        }
    }
    // A ground's own grey: the mean of its pixels.
    std::vector<Run> copy = runs;
    std::vector<qint64> sum(runs.size(), 0);
    for (int i = 0; i < int(copy.size()); ++i) {
        const int root = root_of(copy, i);
        if (ground[size_t(root)] != 1) continue;
        const Run& run = copy[size_t(i)];
        const uchar* p = inverted.constScanLine(run.y);
        for (int x = run.x0; x < run.x1; ++x) sum[size_t(root)] += 255 - p[x];
    }
    for (size_t i = 0; i < runs.size(); ++i) {
        if (ground[i] != 1) continue;
        const Shape& s = shapes[i];
        const uchar grey = uchar(std::clamp<qint64>(sum[i] / std::max<qint64>(1, s.pixels), 0, 255));
        for (int y = s.t; y <= s.b; ++y) {
            std::fill(light.begin() + qsizetype(y) * w + s.l, light.begin() + qsizetype(y) * w + s.r + 1, uchar(1));
            std::fill(fill.begin() + qsizetype(y) * w + s.l, fill.begin() + qsizetype(y) * w + s.r + 1, grey);
        }
    }
    for (int i = 0; i < int(copy.size()); ++i) {
        const uchar g = ground[size_t(root_of(copy, i))];
        if (g != 3) continue;
        const Run& run = copy[size_t(i)];
        uchar* row = light.data() + qsizetype(run.y) * w;
        for (int x = run.x0; x < run.x1; ++x)
            if (!row[x]) row[x] = 3;
    }
}

bool junk(QChar c) {
    static const QString marks = QStringLiteral("|'\"`\u2018\u2019\u201C\u201D_~,;!");
    return marks.contains(c);
}

}  // namespace

std::vector<OcrEngineWord> clean_word(const OcrEngineWord& word) {
    QString t = word.text.trimmed();
    qsizetype a = 0, b = t.size();
    while (a < b && (junk(t[a]) || (t[a] == QLatin1Char('.') && b - a > 1))) ++a;
    while (b > a && (junk(t[b - 1]) || (t[b - 1] == QLatin1Char('.') && b - a > 1 && t[b - 2].isLetter()))) --b;
    t = t.mid(a, b - a);
    if (t.isEmpty()) return {};
    static const QRegularExpression deck(QStringLiteral("^(DECK)([A-D])$"), QRegularExpression::CaseInsensitiveOption);
    if (const auto m = deck.match(t); m.hasMatch()) {
        const double split = word.w * 4.0 / 5.0;
        return {{m.captured(1), word.x, word.y, split * 0.9, word.h}, {m.captured(2), word.x + split, word.y, word.w - split, word.h}};
    }
    return {{t, word.x, word.y, word.w, word.h}};
}

QImage text_layer(const QImage& image) {
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    QImage out(w, h, QImage::Format_Grayscale8);
    if (w == 0 || h == 0) return out;
    // It runs before the engines start, on one thread: one pass over the pixels gives the grey
    // and marks the strongly coloured and the light ones; each row then counts the colour marks of
    // each 9-pixel run, and a running sum of those counts over 9 rows gives each 9 x 9 square's.
    constexpr int R = 4;
    std::vector<uchar> colour(size_t(w) * size_t(h)), across(size_t(w) * size_t(h)), light(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        uchar* dst = out.scanLine(y);
        uchar* c = colour.data() + size_t(y) * size_t(w);
        uchar* l = light.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), bl = qBlue(line[x]);
            c[x] = std::max(r, std::max(g, bl)) - std::min(r, std::min(g, bl)) > 48;
            const int grey = (r * 3 + g * 6 + bl) / 10;
            dst[x] = uchar(255 - grey);
            // A lit button in colour carries its text at a lower grey than a grey one.
            l[x] = grey >= 150 || (c[x] && grey >= 100);
        }
        uchar* a = across.data() + size_t(y) * size_t(w);
        int run = 0;
        for (int x = 0; x < std::min(w, R); ++x) run += c[x];
        for (int x = 0; x < w; ++x) {
            if (x + R < w) run += c[x + R];
            a[x] = uchar(run);
            if (x - R >= 0) run -= c[x - R];
        }
    }
    mark_letters(colour, w, h);
    std::vector<uchar> fill(size_t(w) * size_t(h), 0);
    mark_light_grounds(light, w, h, out, fill);
    std::vector<int> square(size_t(w), 0);
    for (int y = 0; y < std::min(h, R); ++y)
        for (int x = 0; x < w; ++x) square[size_t(x)] += across[size_t(y) * size_t(w) + size_t(x)];
    for (int y = 0; y < h; ++y) {
        if (y + R < h)
            for (int x = 0; x < w; ++x) square[size_t(x)] += across[size_t(y + R) * size_t(w) + size_t(x)];
        const int rows = std::min(h, y + R + 1) - std::max(0, y - R);
        const uchar* c = colour.data() + size_t(y) * size_t(w);
        const uchar* l = light.data() + size_t(y) * size_t(w);
        const uchar* f = fill.data() + size_t(y) * size_t(w);
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            // Dark text on a light button or panel stays dark; the button, coloured or grey, is
            // ground, and the edges of its letters keep their shades (made ground as colour, they
            // would thin a small label's strokes until SYNC reads "syne").
            if (l[x] == 1) {
                // Text of either shade on it stands off its own grey: dark text on a light grey
                // button, light or dark text on a lit one.
                const int off = std::abs((255 - dst[x]) - int(f[x]));
                dst[x] = off >= TEXT_CONTRAST ? uchar(0) : uchar(255 - off * 255 / TEXT_CONTRAST);
                continue;
            }
            // The grounds become one white: a piece that holds two levels of ground (a panel
            // beside a waveform made ground) would otherwise have the engine's threshold fall
            // between them and read the panel as ink.
            dst[x] = dst[x] >= GROUND_LEVEL ? uchar(255) : uchar(dst[x] * 255 / GROUND_LEVEL);
            // Part of a coloured area, not a stroke: ground. A letter drawn in colour stays.
            if (c[x] == 1 && square[size_t(x)] * 3 > (std::min(w, x + R + 1) - std::max(0, x - R)) * rows) dst[x] = 255;
            // A coloured line (a waveform's play head) is no text however thin.
            if (c[x] == 3) dst[x] = 255;
            // A light shape that is no letter and carries none.
            if (l[x] == 3 && c[x] != 2) dst[x] = 255;
        }
        if (y - R >= 0)
            for (int x = 0; x < w; ++x) square[size_t(x)] -= across[size_t(y - R) * size_t(w) + size_t(x)];
    }
    return out;
}

std::vector<Piece> pieces(const QImage& layer) {
    std::vector<Piece> out;
    const int w = layer.width(), h = layer.height();
    if (w < 2 || h < 1) return out;
    auto edge = [](const uchar* p, int x) { return std::abs(int(p[x]) - int(p[x + 1])) >= EDGE_STEP; };

    // Bands of text rows: runs of rows with edges, grouped up to BAND rows and cut where no row has
    // an edge, so that a word is read once. A run taller than a band (no blank row to cut at) is
    // read in bands that overlap by the height of a word, each band owning the words whose middle
    // lies in its part.
    struct Band {
        int top, bottom, own_top, own_bottom;
    };
    std::vector<Band> bands;
    int run_start = -1, band_top = -1, band_bottom = -1;
    auto close_band = [&] {
        if (band_top >= 0) bands.push_back({band_top, band_bottom, band_top, band_bottom});
        band_top = -1;
    };
    auto add_run = [&](int start, int end) {
        if (end - start > BAND) {
            close_band();
            for (int top = start;; top += BAND - OVERLAP) {
                const int bottom = std::min(end, top + BAND);
                bands.push_back({top, bottom, top == start ? top : top + OVERLAP / 2, bottom == end ? end : bottom - OVERLAP / 2});
                if (bottom == end) break;
            }
            return;
        }
        if (band_top >= 0 && end - band_top > BAND) close_band();
        if (band_top < 0) band_top = start;
        band_bottom = end;
    };
    for (int y = 0; y <= h; ++y) {
        bool text = false;
        if (y < h) {
            const uchar* p = layer.constScanLine(y);
            for (int x = 0; x + 1 < w && !text; ++x) text = edge(p, x);
        }
        if (text && run_start < 0) run_start = y;
        if (!text && run_start >= 0) {
            add_run(run_start, y);
            run_start = -1;
        }
    }
    close_band();
    // Each band owns the rows up to the middle of the blank rows around it.
    for (size_t i = 0; i < bands.size(); ++i) {
        if (i > 0 && bands[i - 1].bottom <= bands[i].top) bands[i].own_top = (bands[i - 1].bottom + bands[i].top) / 2;
        if (i + 1 < bands.size() && bands[i].bottom <= bands[i + 1].top) bands[i].own_bottom = (bands[i].bottom + bands[i + 1].top) / 2;
    }
    if (!bands.empty()) {
        bands.front().own_top = 0;
        bands.back().own_bottom = h;
    }

    for (size_t i = 0; i < bands.size(); ++i) {
        const Band& band = bands[i];
        // Blank rows around the text help the engine; they stop at the neighbours' text.
        const int above = i > 0 ? std::max(0, band.top - bands[i - 1].bottom) / 2 : band.top;
        const int below = i + 1 < bands.size() ? std::max(0, bands[i + 1].top - band.bottom) / 2 : h - band.bottom;
        const int y0 = band.top - std::min(PAD, above), y1 = band.bottom + std::min(PAD, below);
        std::vector<int> cols(size_t(w), 0);
        for (int y = band.top; y < band.bottom; ++y) {
            const uchar* p = layer.constScanLine(y);
            for (int x = 0; x + 1 < w; ++x) cols[size_t(x)] += edge(p, x);
        }
        int x = 0;
        while (x < w) {
            while (x < w && !cols[size_t(x)]) ++x;
            if (x >= w) break;
            const int start = x;
            int end = x, edges = 0;
            for (int quiet = 0; x < w && quiet < SPLIT; ++x) {
                if (cols[size_t(x)]) {
                    edges += cols[size_t(x)];
                    end = x;
                    quiet = 0;
                } else {
                    ++quiet;
                }
            }
            if (edges >= MIN_EDGES) {
                const int x0 = std::max(0, start - PAD), x1 = std::min(w, end + 2 + PAD);
                out.push_back({QRect(x0, y0, x1 - x0, y1 - y0), band.own_top, band.own_bottom});
            }
        }
    }
    return out;
}

}  // namespace quarlo::tesseract_ocr
