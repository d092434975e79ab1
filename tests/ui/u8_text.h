#pragma once
// The tests write the window's Hebrew texts as UTF-8 literals; one helper for every test file of
// this folder, since batched compiling puts several of them into one translation unit.
#include <QString>

namespace quarlo::test {

inline QString u8(const char* s) { return QString::fromUtf8(s); }

}  // namespace quarlo::test
