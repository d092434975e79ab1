#include "core/djsoft.h"

#include <atomic>

namespace quarlo::djsoft {

const DJApp TRAKTOR{QStringLiteral("traktor"), QStringLiteral("Traktor"), QStringLiteral("traktor"),
                    QStringLiteral("traktor"), QStringLiteral("NINormalWindow"), {QStringLiteral("A"), QStringLiteral("B")},
                    QStringLiteral("Preparation")};
const DJApp REKORDBOX{QStringLiteral("rekordbox"), QStringLiteral("Rekordbox"), QStringLiteral("rekordbox"),
                      QStringLiteral("rekordbox"), QStringLiteral("JUCE"), {QStringLiteral("1"), QStringLiteral("2")},
                      QStringLiteral("Tag List")};
const DJApp SERATO{QStringLiteral("serato"), QStringLiteral("Serato"), QStringLiteral("serato"),
                   QStringLiteral("serato"), QString(), {QStringLiteral("1"), QStringLiteral("2")},
                   QStringLiteral("Prepare")};
const DJApp VIRTUALDJ{QStringLiteral("virtualdj"), QStringLiteral("VirtualDJ"), QStringLiteral("virtualdj"),
                      QStringLiteral("virtualdj"), QStringLiteral("vdjWin"), {QStringLiteral("A"), QStringLiteral("B")},
                      QStringLiteral("Automix")};

const std::array<const DJApp*, 4> APPS = {&TRAKTOR, &REKORDBOX, &SERATO, &VIRTUALDJ};

namespace {
std::atomic<const DJApp*> g_current{&TRAKTOR};
}

const DJApp& current() { return *g_current.load(std::memory_order_acquire); }

void set_current(const DJApp& app) { g_current.store(&app, std::memory_order_release); }

QString deck_name(bool second) { return current().decks[second ? 1 : 0]; }

}  // namespace quarlo::djsoft
