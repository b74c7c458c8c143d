/*
 * Runs one of three modes chosen by the command line and turns the outcome into the exit code. The
 * arguments are stored before the mode is chosen, because the choice looks them up there. A
 * standard exception from a mode is printed on the console, and the run still reaches the final
 * flush and the requested exit code.
 */
#include <cstdio>
#include <exception>
#include <string>

#include "app/linkage_test.h"
#include "app/switches.h"
#include "client/live_client.h"
#include "foundation/console.h"
#include "foundation/errors.h"
#include "foundation/exit_code.h"
#include "foundation/platform.h"
#include "server/live_server.h"

namespace {

void RunSelectedMode() {
  // The server switch is tested first, so it wins when both are given.
  if (FindSwitch("server")) {
    RunLiveServer();
  } else if (FindSwitch("client")) {
    RunLiveClient();
    WriteLine("Press ENTER to exit...");
    WaitForEnter();
  } else {
    RunLinkageTest();
    WriteLine("");
    WriteLine("Tip: Run this executable with the \"-server\" parameter to start the live server.");
    WriteLine("Tip: Run this executable with the \"-client\" parameter to start the live client.");
    WriteLine("Press ENTER to exit...");
    WaitForEnter();
  }
}

void ReportOnStandardError(const std::string& className, const std::string& message) {
  std::fprintf(stderr, "opcua-demo: unhandled error %s: %s\n", className.c_str(), message.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    PrepareConsole();
    SetProgramArguments(ProgramArguments(argc, argv));
    try {
      RunSelectedMode();
    } catch (const std::exception& error) {
      // Printing can itself throw; the outer handler then reports that on standard error and
      // returns 1.
      WriteLine(ClassNameOf(error) + ": " + error.what());
    }
  } catch (const std::exception& error) {
    ReportOnStandardError(ClassNameOf(error), error.what());
    return 1;
  } catch (...) {
    ReportOnStandardError(ClassNameOfCurrentException(), "");
    return 1;
  }
  // The last buffered output may still fail; that is a failure, not success.
  if (const int code = FlushOutput(); code != 0) {
    const IoError error(code);
    ReportOnStandardError(ClassNameOf(error), error.what());
    return 1;
  }
  return RequestedExitCode();
}
