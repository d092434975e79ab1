#pragma once
#include <QString>
#include <exception>
#include <stdexcept>

namespace quarlo::errors {

// "TypeName: message" of the exception in flight or held by `e`; the type name alone when the
// exception carries no message. Never throws.
QString describe(std::exception_ptr e);

// The demangled type name of the exception held by `e`.
QString type_name(std::exception_ptr e);

}  // namespace quarlo::errors
