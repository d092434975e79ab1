// libFuzzer's entry for one parser, chosen when built (QUARLO_FUZZ_ENTRY).
#include "fuzz_entries.h"

#include <QLoggingCategory>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The readers' summary lines would only slow the runs down.
    QLoggingCategory::setFilterRules(QStringLiteral("quarlo.*.info=false"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return quarlo::fuzz::QUARLO_FUZZ_ENTRY(data, size);
}
