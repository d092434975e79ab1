#pragma once
// The Hebrew-tag module: Hebrew title, artist and album tags written in the form in which
// Traktor shows them readably, and back, one song at a time, behind a safety copy; the registry
// of songs reversed this way, the queue of names for Traktor's collection, and the recovery of
// writes cut by a crash.
#include "hebrew/flip.h"
#include "hebrew/guarded_write.h"
#include "hebrew/library_run.h"
#include "hebrew/names.h"
#include "hebrew/nml_patch.h"
#include "hebrew/registry.h"
#include "hebrew/songs.h"
#include "hebrew/store.h"
