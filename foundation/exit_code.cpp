/*
 * Holds one process-wide exit code; the latest request replaces earlier ones.
 */
#include "foundation/exit_code.h"

namespace {

int requestedExitCode = 0;

}  // namespace

void RequestExitCode(int code) { requestedExitCode = code; }
int RequestedExitCode() { return requestedExitCode; }
