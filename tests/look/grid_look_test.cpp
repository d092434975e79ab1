// Every layout the stand-in draws, over the window sizes and display scales DJs use, read with the
// real text recogniser offscreen: each drop point the look gives lies in its area, and none of the
// areas the window shows is missed. A window is drawn each time with another variant (fonts,
// colours, the gap between a label and its waveform, the waveform's colour and density, clutter).
//
// A run reads a seeded sample of the grid; QUARLO_LOOK_GRID=all reads all of it (by hand: it
// takes minutes), QUARLO_LOOK_GRID_SEED=<n> draws another sample and QUARLO_LOOK_GRID_CASE=<n>
// reads the case of variant n alone. The pass count of each
// layout is printed.
#include "look/analyze.h"

#include "core/djsoft.h"
#include "look_fixtures.h"
#include "support/dj_drawing.h"
#include "support/drawing_kit.h"
#include "support/traktor_drawing.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <map>
#include <random>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::traktor_view;

namespace {

using GridLook = RealOcrLook;

const QSize GRID_SIZES[] = {{1024, 600}, {1280, 720}, {1366, 768}, {1440, 900},  {1536, 864},
                       {1600, 900}, {1680, 1050}, {1920, 1040}, {1920, 1080}, {2560, 1440}};
const double GRID_SCALES[] = {1.0, 1.25, 1.5, 1.75, 2.0};

struct GridLayout {
    const char* name;
    std::optional<TraktorLayout> traktor;
    std::optional<OtherLayout> other;
};
const GridLayout GRID_LAYOUTS[] = {
    {"traktor normal", TraktorLayout::normal, {}}, {"traktor small", TraktorLayout::small, {}},
    {"traktor mixed", TraktorLayout::mixed, {}},   {"rekordbox", {}, OtherLayout::rekordbox},
    {"serato", {}, OtherLayout::serato},          {"virtualdj", {}, OtherLayout::virtualdj},
};

const DJApp& program_for(const GridLayout& l) {
    if (l.traktor) return djsoft::TRAKTOR;
    const QString program = program_of(*l.other);
    if (program == QLatin1String("rekordbox")) return djsoft::REKORDBOX;
    if (program == QLatin1String("serato")) return djsoft::SERATO;
    return djsoft::VIRTUALDJ;
}

// What a screen can show: the DJ programs keep their windows at least 1000 × 560 of their units,
// Rekordbox at least 1280 × 720 (its decks' drop points lie 336 units left of their KEY labels).
bool screen_shows(const GridLayout& l, QSize size, double scale) {
    if (l.traktor) return traktor_fits(*l.traktor, size, scale);
    const bool rekordbox = program_of(*l.other) == QLatin1String("rekordbox");
    return size.width() / scale >= (rekordbox ? 1280 : 1000) && size.height() / scale >= (rekordbox ? 720 : 560);
}

struct GridCase {
    const GridLayout* layout;
    QSize size;
    double scale;
    unsigned variant;
};

std::vector<GridCase> grid_cases() {
    std::vector<GridCase> all;
    unsigned variant = 1;
    // Each combination keeps its variant whichever combinations are left out.
    for (const GridLayout& l : GRID_LAYOUTS)
        for (const QSize size : GRID_SIZES)
            for (const double scale : GRID_SCALES) {
                if (screen_shows(l, size, scale)) all.push_back({&l, size, scale, variant});
                ++variant;
            }
    return all;
}

// The sample of a run: per layout a few cases, from every part of the grid over the runs.
std::vector<GridCase> sample_of(const std::vector<GridCase>& all, unsigned seed, int per_layout) {
    std::vector<GridCase> out;
    std::mt19937 pick(seed);
    for (const GridLayout& l : GRID_LAYOUTS) {
        std::vector<GridCase> mine;
        for (const GridCase& c : all)
            if (c.layout == &l) mine.push_back(c);
        std::shuffle(mine.begin(), mine.end(), pick);
        mine.resize(std::min<size_t>(mine.size(), size_t(per_layout)));
        out.insert(out.end(), mine.begin(), mine.end());
    }
    return out;
}

}  // namespace

TEST_F(GridLook, EveryLayoutFindsItsDropAreasAtEverySizeAndScale) {
    const bool whole = qEnvironmentVariable("QUARLO_LOOK_GRID") == QLatin1String("all");
    bool seeded = false;
    const unsigned seed = unsigned(qEnvironmentVariableIntValue("QUARLO_LOOK_GRID_SEED", &seeded));
    const std::vector<GridCase> all = grid_cases();
    std::vector<GridCase> cases = whole ? all : sample_of(all, seeded ? seed : 20261219u, 2);
    // QUARLO_LOOK_GRID_CASE=<variant> reads that one case of the grid again.
    bool one = false;
    const unsigned only = unsigned(qEnvironmentVariableIntValue("QUARLO_LOOK_GRID_CASE", &one));
    if (one) {
        cases.clear();
        for (const GridCase& c : all)
            if (c.variant == only) cases.push_back(c);
    }
    std::map<std::string, std::pair<int, int>> counts;  // layout: passed, read
    const kit::Variant before = kit::variant();
    for (const GridCase& c : cases) {
        const GridLayout& l = *c.layout;
        kit::variant() = kit::variant_for(c.variant);
        const std::string name = std::string(l.name) + " " + std::to_string(c.size.width()) + "x" + std::to_string(c.size.height()) +
                                 " at " + std::to_string(int(c.scale * 100)) + " %, variant " + std::to_string(c.variant);
        const QImage img = l.traktor ? traktor_picture(*l.traktor, c.size, c.scale) : other_picture(*l.other, c.size, c.scale);
        const std::vector<TraktorArea> areas = l.traktor ? traktor_areas(*l.traktor, c.size, c.scale) : other_areas(*l.other, c.size, c.scale);
        djsoft::set_current(program_for(l));
        forget_last_look();
        // The window stands away from the screen's corner, as a DJ's often does.
        const QPoint at(37, 21);
        const auto look = analyze(ScreenShot{img, {at.x(), at.y(), at.x() + c.size.width(), at.y() + c.size.height()}, c.scale, 1.0});
        bool ok = bool(look);
        std::string why = look ? "" : "no look";
        for (const TraktorArea& a : areas) {
            if (!ok) break;
            const std::optional<QPoint> p = a.name == QLatin1String("prep") ? look->prep : look->decks.find(a.name);
            if (!p) {
                ok = false;
                why = a.name.toStdString() + " missing (decks " + look->decks.text().toStdString() + ")";
            } else if (!a.rect.translated(at).contains(*p)) {
                ok = false;
                why = a.name.toStdString() + " at " + std::to_string(p->x() - at.x()) + "," + std::to_string(p->y() - at.y()) + " outside";
            }
        }
        EXPECT_TRUE(ok) << name << ": " << why;
        auto& [passed, read] = counts[l.name];
        passed += ok;
        ++read;
    }
    kit::variant() = before;
    std::printf("look grid (%s, %zu of %zu cases):\n", whole ? "whole" : "sample", cases.size(), all.size());
    for (const auto& [layout, n] : counts) std::printf("  %-15s %d of %d passed\n", layout.c_str(), n.first, n.second);
}
