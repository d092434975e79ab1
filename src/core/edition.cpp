#include "core/edition.h"

namespace quarlo::edition {

static_assert(derive(std::nullopt, std::nullopt).FULL);
static_assert(derive(std::string_view("tester"), true).STORE);
static_assert(!derive(std::string_view("Tester"), true).STORE);

}  // namespace quarlo::edition
