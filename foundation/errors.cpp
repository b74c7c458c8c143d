/*
 * Builds the message of a console failure and derives printable class names from run-time type
 * information. A name passes through Demangle first and then loses its scopes and template
 * arguments. Without the GNU ABI the raw type name takes the same path, and an exception in flight
 * cannot be named.
 */
#include "foundation/errors.h"

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "foundation/platform.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace {

std::string Demangle(const char* name) {
#if defined(__GNUG__)
  int status = 0;
  // The demangler allocates its result with malloc, so free must release it.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  if (status == 0 && demangled) return demangled.get();
#endif
  return name;
}

std::string IoErrorMessage(int systemErrorCode) {
  if (const char* text = CommonSystemErrorText(systemErrorCode)) return text;
  return "I/O error " + std::to_string(systemErrorCode);
}

}  // namespace

IoError::IoError(int systemErrorCode)
    : std::runtime_error(IoErrorMessage(systemErrorCode)), code_(systemErrorCode) {}

std::string UnqualifiedTypeName(const std::string& demangled) {
  // Template arguments may hold "::" of their own; only the qualifiers at
  // nesting level 0 separate scopes.
  int nesting = 0;
  std::size_t start = 0;
  std::size_t end = demangled.size();
  for (std::size_t i = 0; i < demangled.size(); ++i) {
    const char c = demangled[i];
    if (c == '<' || c == '(') {
      // The name ends here unless a later "::" at level 0 resets both bounds: "ns::Outer<ns::T>"
      // gives "Outer". A parenthesis only nests, so "(anonymous namespace)::Foo" gives "Foo".
      if (nesting == 0 && c == '<') end = i;
      ++nesting;
    } else if (c == '>' || c == ')') {
      --nesting;
    } else if (nesting == 0 && c == ':' && i + 1 < demangled.size() && demangled[i + 1] == ':') {
      start = i + 2;
      end = demangled.size();
      ++i;
    }
  }
  return demangled.substr(start, end > start ? end - start : 0);
}

std::string ClassNameOf(const std::exception& error) {
  return UnqualifiedTypeName(Demangle(typeid(error).name()));
}

std::string ClassNameOfCurrentException() {
#if defined(__GNUG__)
  // This also names thrown values that do not derive from std::exception.
  if (const std::type_info* type = abi::__cxa_current_exception_type())
    return UnqualifiedTypeName(Demangle(type->name()));
#endif
  return "unknown";
}
