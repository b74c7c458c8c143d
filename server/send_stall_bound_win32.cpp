// On Windows the stack's DLL calls ws2_32's send through its import table,
// and on a socket without room waits in WSAPoll, 100 ms at a time, until
// there is room. BoundSendStalls points that one import at a send that
// waits within the bound instead: once it returns WSAETIMEDOUT, the stack
// closes the connection.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <chrono>
#include <cstring>

#include "foundation/platform.h"
#include "server/send_stall_bound.h"

namespace {

using Send = int(WSAAPI*)(SOCKET, const char*, int, int);
Send systemSend = nullptr;

// WSAETIMEDOUT at `deadline`, 0 once `socket` can take more, or WSAPoll's
// own error.
int AwaitRoom(SOCKET socket, std::chrono::steady_clock::time_point deadline) {
  WSAPOLLFD writable{socket, POLLWRNORM, 0};
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return WSAETIMEDOUT;
    const int ready = WSAPoll(&writable, 1, static_cast<INT>(left.count()));
    if (ready > 0) return 0;
    if (ready == SOCKET_ERROR) return WSAGetLastError();
  }
}

int WSAAPI SendWithinStallLimit(SOCKET socket, const char* data, int length, int flags) {
  const auto deadline = std::chrono::steady_clock::now() + kSendStallLimit;
  for (;;) {
    const int sent = systemSend(socket, data, length, flags);
    if (sent != SOCKET_ERROR || WSAGetLastError() != WSAEWOULDBLOCK) return sent;
    if (const int error = AwaitRoom(socket, deadline); error != 0) {
      WSASetLastError(error);
      return SOCKET_ERROR;
    }
  }
}

// The import table entry of `module` through which it calls `function` of
// the DLL `dll`, or null.
ULONG_PTR* ImportEntry(HMODULE module, const char* dll, FARPROC function) {
  auto* const base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    for (auto* thunk = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
         thunk->u1.Function != 0; ++thunk)
      if (thunk->u1.Function == reinterpret_cast<ULONG_PTR>(function)) return &thunk->u1.Function;
  }
  return nullptr;
}

}  // namespace

// The stack's module is the one that holds its type table.
bool BoundSendStalls() {
  HMODULE stack = nullptr;
  HMODULE sockets = GetModuleHandleA("ws2_32.dll");
  const void* typeTable = FindLoadedModuleSymbol("libopen62541", "UA_TYPES");
  if (!sockets || !typeTable ||
      !GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(typeTable), &stack))
    return false;
  const FARPROC send = GetProcAddress(sockets, "send");
  ULONG_PTR* entry = send ? ImportEntry(stack, "ws2_32.dll", send) : nullptr;
  if (!entry) return false;
  systemSend = reinterpret_cast<Send>(reinterpret_cast<void*>(send));
  DWORD was = 0;
  if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &was)) return false;
  *entry = reinterpret_cast<ULONG_PTR>(&SendWithinStallLimit);
  VirtualProtect(entry, sizeof *entry, was, &was);
  return true;
}
