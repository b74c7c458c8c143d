// Fuzz target: the command-line splitter. The input's byte pairs are the
// UTF-16 code units of a command line. Checks that no argument is empty or
// holds a quote or a NUL, that without quotes the arguments are exactly the
// runs between separators, and that the arguments, each quoted and joined by
// spaces, split into the same arguments again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/command_line.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

bool IsSeparator(wchar_t c) { return c >= 1 && c <= 32; }

std::vector<std::wstring> RunsBetweenSeparators(const std::wstring& line) {
  std::vector<std::wstring> runs;
  std::wstring run;
  for (const wchar_t c : line.substr(0, line.find(L'\0'))) {
    if (!IsSeparator(c)) {
      run += c;
    } else if (!run.empty()) {
      runs.push_back(run);
      run.clear();
    }
  }
  if (!run.empty()) runs.push_back(run);
  return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring line;
  for (std::size_t i = 0; i + 1 < size; i += 2)
    line += static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
  const std::vector<std::wstring> arguments = SplitCommandLine(line);
  std::wstring joined;
  for (const std::wstring& argument : arguments) {
    Require(!argument.empty());
    Require(argument.find(L'"') == std::wstring::npos);
    Require(argument.find(L'\0') == std::wstring::npos);
    joined += L"\"" + argument + L"\" ";
  }
  if (line.find(L'"') == std::wstring::npos) Require(arguments == RunsBetweenSeparators(line));
  Require(SplitCommandLine(joined) == arguments);
  return 0;
}
