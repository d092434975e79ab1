#pragma once
// Shared bits of the text-rule tests: tables of (input, expected) written as UTF-8 literals.
#include "text/textutil.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>

namespace quarlo::test {

struct TextCase {
    const char* in;
    const char* out;
};

inline QString u8(const char* s) { return QString::fromUtf8(s); }

// Starts and ends every test with nothing learned, since the vocabulary is process-wide.
class EmptyVocab : public ::testing::Test {
protected:
    void SetUp() override { textutil::learn_vocab({}); }
    void TearDown() override { textutil::learn_vocab({}); }
};

}  // namespace quarlo::test

namespace quarlo {
inline void PrintTo(const Evidence& e, std::ostream* os) { *os << "(" << e.backwards << ", " << e.normal << ")"; }
}  // namespace quarlo

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE
