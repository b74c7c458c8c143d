#include "app/linkage_test.h"

#include <open62541/server.h>

#include <exception>
#include <string>

#include "foundation/console.h"
#include "foundation/errors.h"

namespace {

void CreateAndDeleteServer() {
  UA_Server* server = UA_Server_new();
  if (!server) {
    WriteLine("Error: DLL linked, but failed to allocate memory space.");
    return;
  }
  // On an output failure the object is deliberately left alone: the verdict
  // is that calls into the library are not to be trusted.
  WriteLine("Success! libopen62541.dll loaded and returned a valid memory pointer.");
  UA_Server_delete(server);
  WriteLine("Success! Server structure successfully disposed of.");
  WriteLine(std::string(36, '='));
  WriteLine("Status: Verification Passed Natively.");
}

}  // namespace

void RunLinkageTest() {
  WriteLine("=== OPC UA Library Linkage Test ===");
  WriteLine("Attempting to initialize raw server allocation module...");
  try {
    CreateAndDeleteServer();
  } catch (const std::exception& error) {
    WriteLine("Fatal Crash: " + ClassNameOf(error) + " - " + error.what());
    WriteLine("This usually means a mismatch in Calling Conventions or 32/64-bit target layers.");
  }
}
