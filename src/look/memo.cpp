/*
 * Remembers the last look and decides whether a new picture still shows the same layout.
 * _fingerprints turns label words into pixel masks, which the analysis stores in a record with its
 * points; _reuse later cuts the same boxes from the new picture and returns the points only if
 * each mask still matches. One record is held at a time, shared by pointer, and its mutex covers
 * just the exchange of that pointer. Ages are measured with wall_now, whose clock can be replaced.
 */
#include "look/memo.h"

#include "look/pixels.h"

#include <QDateTime>
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>

namespace quarlo::traktor_view {
namespace {

std::mutex g_memo_mutex;
std::shared_ptr<const MemoRecord> g_memo;

// The replacement clock is called with this mutex held, so it must not call wall_now or
// set_wall_clock itself.
std::mutex g_clock_mutex;
std::function<double()> g_clock;

}  // namespace

const QSet<QString> LABELS = {QStringLiteral("AUTOMIX"), QStringLiteral("BEAT"),        QStringLiteral("CUE"),
                              QStringLiteral("HISTORY"), QStringLiteral("KEY"),         QStringLiteral("MASTER"),
                              QStringLiteral("PREPARATION"), QStringLiteral("PREPARE"), QStringLiteral("PREPERATION"),
                              QStringLiteral("SYNC")};

// The box grows by two pixels per side and is clipped to the picture; under four pixels either way
// there is no mask.
std::optional<Mask> _mask(const QImage& img, int x, int y, int w, int h) {
    const int x0 = std::max(0, x - 2), y0 = std::max(0, y - 2);
    const int x1 = std::min(img.width(), x + w + 2), y1 = std::min(img.height(), y + h + 2);
    if (x1 - x0 < 4 || y1 - y0 < 4) return std::nullopt;
    std::vector<int> gray;
    gray.reserve(size_t(x1 - x0) * size_t(y1 - y0));
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) {
            const QRgb p = _rgb(img, xx, yy);
            gray.push_back((3 * int((p >> 16) & 255) + 6 * int((p >> 8) & 255) + int(p & 255)) / 10);
        }
    std::vector<int> srt = gray;
    std::sort(srt.begin(), srt.end());
    // The median stands for the background. Pixels differ from it, brighter or darker, by a third
    // of the grey range: 30 to 240 gives a cut of 70. The floor of 25 leaves a nearly flat box
    // with an empty mask.
    const int mid = srt[srt.size() / 2];
    const int cut = std::max(25, (srt.back() - srt.front()) / 3);
    const int width = x1 - x0;
    Mask mask;
    for (size_t i = 0; i < gray.size(); ++i)
        if (std::abs(gray[i] - mid) >= cut) mask.push_back(quint32(i / size_t(width)) << 16 | quint32(i % size_t(width)));
    std::sort(mask.begin(), mask.end());
    return mask;
}

// Merges two ascending lists and compares shared pixels with those in either. Masks of 100 and 90
// pixels sharing 80 give 80 / 110, about 0.73, and match; sharing 75 gives 0.65 and fails.
bool _alike(const std::optional<Mask>& a, const std::optional<Mask>& b) {
    if (!a || !b) return false;
    if (a->empty() && b->empty()) return true;
    size_t both = 0;
    for (auto i = a->begin(), j = b->begin(); i != a->end() && j != b->end();) {
        if (*i < *j) {
            ++i;
        } else if (*j < *i) {
            ++j;
        } else {
            ++both, ++i, ++j;
        }
    }
    const size_t either = a->size() + b->size() - both;
    return double(both) / double(std::max<size_t>(1, either)) >= 0.7;
}

std::vector<Fingerprint> _fingerprints(const QImage& img, const std::vector<OcrWord>& words) {
    std::vector<Fingerprint> kept;
    for (const OcrWord& w : words) {
        const QString up = w.text.toUpper();
        if (!LABELS.contains(up) && !up.startsWith(QLatin1String("PREP"))) continue;
        std::optional<Mask> m = _mask(img, w.x, w.y, w.w, w.h);
        if (m && !m->empty()) kept.push_back({QRect(w.x, w.y, w.w, w.h), std::move(*m)});
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Fingerprint& a, const Fingerprint& b) {
        return a.box.y() != b.box.y() ? a.box.y() < b.box.y() : a.box.x() < b.box.x();
    });
    // Thins the sorted labels so the samples spread down the picture: 36 labels give a step of 3
    // and 12 prints.
    const size_t step = std::max<size_t>(1, kept.size() / 12);
    std::vector<Fingerprint> out;
    for (size_t i = 0; i < kept.size() && out.size() < 12; i += step) out.push_back(std::move(kept[i]));
    return out;
}

std::optional<std::pair<DeckMap, std::optional<QPoint>>> _reuse(const QImage& img, const ReuseKey& key) {
    const std::shared_ptr<const MemoRecord> rec = _memo_last();
    if (!rec) return std::nullopt;
    // Reuse never renews the record's time, so repeated hits can't stretch its life beyond
    // REUSE_SECONDS.
    if (!(rec->key == key) || rec->uses.load() >= REUSE_MAX || wall_now() - rec->at > REUSE_SECONDS) return std::nullopt;
    for (const Fingerprint& f : rec->prints)
        if (!_alike(_mask(img, f.box.x(), f.box.y(), f.box.width(), f.box.height()), f.mask)) return std::nullopt;
    ++rec->uses;  // when the memo was emptied meanwhile, this counts on a record nobody holds
    return std::pair{rec->found, rec->prep};
}

std::shared_ptr<const MemoRecord> _memo_last() {
    std::lock_guard lock(g_memo_mutex);
    return g_memo;
}

void _memo_store(std::shared_ptr<const MemoRecord> record) {
    std::lock_guard lock(g_memo_mutex);
    // After the swap the parameter owns the old record, which is released only once the lock is
    // gone.
    g_memo.swap(record);
}

void forget_last_look() { _memo_store(nullptr); }

double wall_now() {
    {
        std::lock_guard lock(g_clock_mutex);
        if (g_clock) return g_clock();
    }
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void set_wall_clock(std::function<double()> clock) {
    std::lock_guard lock(g_clock_mutex);
    g_clock = std::move(clock);
}

}  // namespace quarlo::traktor_view
