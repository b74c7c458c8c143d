/*
 * Checks how exceptions become text. A class name is cut to its last part, whether it starts from
 * an exception object, a demangled string or the exception being handled; an error number becomes
 * a phrase or, failing that, a number.
 */
#include "foundation/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <stdexcept>

namespace outer {
struct CustomError : std::runtime_error {
  CustomError() : std::runtime_error("custom") {}
};
}  // namespace outer

TEST(ClassName, IsTheDynamicClassWithoutNamespace) {
  const outer::CustomError custom;
  const std::exception& asBase = custom;
  EXPECT_EQ(ClassNameOf(asBase), "CustomError");
  EXPECT_EQ(ClassNameOf(std::bad_alloc()), "bad_alloc");
  EXPECT_EQ(ClassNameOf(IoError(EPIPE)), "IoError");
}

// A :: inside angle brackets must not count: cutting ns::Holder<std::string> at its last :: would
// leave string>, not Holder.
TEST(ClassName, StripsQualifiersOutsideTemplateArguments) {
  const struct {
    const char* demangled;
    const char* expected;
  } cases[] = {
      {"std::bad_alloc", "bad_alloc"},
      {"IoError", "IoError"},
      {"a::b::Outer<x::Y, z::W>::Inner", "Inner"},
      {"ns::Holder<std::string>", "Holder"},
      {"(anonymous namespace)::Local", "Local"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UnqualifiedTypeName(c.demangled), c.expected) << c.demangled;
}

TEST(ClassName, OfCurrentExceptionCoversNonStandardTypes) {
  try {
    throw 42;
  } catch (...) {
    EXPECT_EQ(ClassNameOfCurrentException(), "int");
  }
  // The handler has ended, so no exception is current.
  EXPECT_EQ(ClassNameOfCurrentException(), "unknown");
}

TEST(IoErrorMessage, NamesCommonCodesAndNumbersTheRest) {
  EXPECT_STREQ(IoError(ENOSPC).what(), "Disk full");
  EXPECT_STREQ(IoError(EPIPE).what(), "Broken pipe");
  EXPECT_STREQ(IoError(EBADF).what(), "Bad file descriptor");
  // EIO is 5 on Linux and has no phrase here, so the number itself is shown.
  EXPECT_STREQ(IoError(EIO).what(), "I/O error 5");
  EXPECT_EQ(IoError(EIO).Code(), EIO);
}
