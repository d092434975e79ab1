#pragma once
// Named points inside a tag write, for the crash test only: its helper program installs a hook
// that stops the process at one of them, so a kill lands exactly there. Without a hook the
// points cost one atomic read.
#include <QString>

namespace quarlo::hebtag {

// phase: "copied" (safety copy made, note not yet), "noted" (note written, tags not yet),
// "id3 saved" (a WAV's ID3 chunk saved, its INFO list not yet), "info copy-back" (after each
// block of the INFO rewrite), "tags written" (before the audio check), "put back" (after each
// block of a put-back), "lists" (a song's tags are written, the registry and queue not yet),
// "recovered" (the recovery removed a song's note, its copy not yet).
using PhaseHook = void (*)(const char* phase, const QString& path);

void _set_phase_hook(PhaseHook hook);
void _phase(const char* phase, const QString& path);

}  // namespace quarlo::hebtag
