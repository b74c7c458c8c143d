// Error classes and the names under which errors are reported.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

// A failed read or write on the console streams. The message is "I/O error N"
// with the system's error code, or a fixed text for a few common codes.
class IoError : public std::runtime_error {
 public:
  explicit IoError(int systemErrorCode);
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

// The unqualified name of a demangled C++ type name: "std::bad_alloc" gives
// "bad_alloc", "ns::Outer<ns::T>::Inner" gives "Inner".
std::string UnqualifiedTypeName(const std::string& demangled);

// The name of the dynamic class of an error, without namespace.
std::string ClassNameOf(const std::exception& error);

// The class name of the exception currently being handled, of any type;
// "unknown" when there is none.
std::string ClassNameOfCurrentException();
