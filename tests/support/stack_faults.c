/* Test-only interposer, loaded with LD_PRELOAD into the shipped binary. It
 * wraps stack calls to inject failures and to record what the program did.
 *
 *   STACK_FAULTS   comma-separated faults, named where they are injected
 *   STACK_CALLS    file to which each recorded call is appended as a line
 *
 * Faults apply only to calls made by the program itself, not to the stack
 * library's calls of its own exported functions. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <open62541/client.h>
#include <open62541/server.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int Fault(const char *name) {
  const char *faults = getenv("STACK_FAULTS");
  size_t length = strlen(name);
  while (faults && *faults) {
    if (strncmp(faults, name, length) == 0 && (faults[length] == ',' || faults[length] == 0))
      return 1;
    faults = strchr(faults, ',');
    if (faults) faults++;
  }
  return 0;
}

static void Record(const char *format, ...) {
  const char *path = getenv("STACK_CALLS");
  if (!path) return;
  FILE *log = fopen(path, "a");
  if (!log) return;
  va_list args;
  va_start(args, format);
  vfprintf(log, format, args);
  va_end(args);
  fputc('\n', log);
  fclose(log);
}

static void *Real(const char *name) {
  void *function = dlsym(RTLD_NEXT, name);
  if (!function) {
    fprintf(stderr, "stack_faults: %s not found\n", name);
    abort();
  }
  return function;
}

/* True when the caller's code lies outside the stack library. */
static int FromProgram(const void *caller) {
  Dl_info info;
  if (!dladdr(caller, &info) || !info.dli_fname) return 1;
  return strstr(info.dli_fname, "libopen62541") == NULL;
}
#define CALLED_BY_PROGRAM FromProgram(__builtin_return_address(0))

static void RecordString(const char *label, const UA_String *s) {
  Record("%s=%.*s", label, (int)s->length, s->data ? (const char *)s->data : "");
}

static void RecordUrlList(const char *label, const UA_String *list, size_t count) {
  Record("%s.count=%zu", label, count);
  for (size_t i = 0; i < count && list; i++) RecordString(label, &list[i]);
}

/* ---- stdout that fails once ------------------------------------------- */

static FILE *realStdout;

static ssize_t FailOnceWrite(void *cookie, const char *data, size_t size) {
  int *failed = (int *)cookie;
  if (!*failed) {
    *failed = 1;
    errno = EIO;
    return 0; /* glibc's stream code miscounts a -1 from a cookie writer */
  }
  return fwrite(data, 1, size, realStdout) == size ? (ssize_t)size : -1;
}

/* Flushes what the program wrote so far, then hands it a stdout whose first
 * write fails with EIO and whose later writes reach file descriptor 1. */
static void MakeStdoutFailOnce(void) {
  static int failed;
  fflush(stdout);
  realStdout = fdopen(dup(1), "w");
  if (!realStdout) abort();
  setvbuf(realStdout, NULL, _IONBF, 0);
  cookie_io_functions_t io = {NULL, FailOnceWrite, NULL, NULL};
  FILE *failing = fopencookie(&failed, "w", io);
  setvbuf(failing, NULL, _IONBF, 0);
  stdout = failing;
}

/* "stdout_fails_after:NAME": stdout fails once right after the call NAME. */
static void FailStdoutAfter(const char *function) {
  char fault[128];
  snprintf(fault, sizeof fault, "stdout_fails_after:%s", function);
  if (Fault(fault)) MakeStdoutFailOnce();
}

/* ---- server ------------------------------------------------------------ */

UA_Server *UA_Server_new(void) {
  if (Fault("server_new_null")) {
    Record("UA_Server_new=null");
    return NULL;
  }
  UA_Server *(*real)(void) = Real("UA_Server_new");
  UA_Server *server = real();
  Record("UA_Server_new");
  FailStdoutAfter("UA_Server_new");
  return server;
}

/* The server mode makes its server from a configuration that carries its own
 * logger. Like the real allocation failure, the null result releases the
 * configuration it was given. */
UA_Server *UA_Server_newWithConfig(UA_ServerConfig *config) {
  UA_Server *(*real)(UA_ServerConfig *) = Real("UA_Server_newWithConfig");
  if (!CALLED_BY_PROGRAM) return real(config);
  if (Fault("server_new_null")) {
    Record("UA_Server_newWithConfig=null");
    void (*clear)(UA_ServerConfig *) = Real("UA_ServerConfig_clear");
    clear(config);
    return NULL;
  }
  UA_Server *server = real(config);
  Record("UA_Server_newWithConfig");
  FailStdoutAfter("UA_Server_newWithConfig");
  return server;
}

UA_StatusCode UA_Server_delete(UA_Server *server) {
  if (CALLED_BY_PROGRAM) Record("UA_Server_delete");
  UA_StatusCode (*real)(UA_Server *) = Real("UA_Server_delete");
  return real(server);
}

UA_ServerConfig *UA_Server_getConfig(UA_Server *server) {
  UA_ServerConfig *(*real)(UA_Server *) = Real("UA_Server_getConfig");
  if (!CALLED_BY_PROGRAM) return real(server);
  if (Fault("server_config_null")) return NULL;
  UA_ServerConfig *config = real(server);
  if (Fault("url_lists_prefilled")) {
    /* Two entries in the server URL list; a zero count with a pointer
     * that must not be touched in the discovery URL list. */
    void (*arrayDelete)(void *, size_t, const UA_DataType *) = Real("UA_Array_delete");
    void *(*arrayNew)(size_t, const UA_DataType *) = Real("UA_Array_new");
    arrayDelete(config->serverUrls, config->serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
    config->serverUrls = (UA_String *)arrayNew(2, &UA_TYPES[UA_TYPES_STRING]);
    config->serverUrls[0] = UA_STRING_ALLOC("opc.tcp://old-one:1");
    config->serverUrls[1] = UA_STRING_ALLOC("opc.tcp://old-two:2");
    config->serverUrlsSize = 2;
    arrayDelete(config->applicationDescription.discoveryUrls,
                config->applicationDescription.discoveryUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
    config->applicationDescription.discoveryUrls = (UA_String *)0x1;
    config->applicationDescription.discoveryUrlsSize = 0;
  }
  return config;
}

void *UA_Array_new(size_t size, const UA_DataType *type) {
  void *(*real)(size_t, const UA_DataType *) = Real("UA_Array_new");
  if (CALLED_BY_PROGRAM && Fault("array_new_null") && type == &UA_TYPES[UA_TYPES_STRING])
    return NULL;
  return real(size, type);
}

void UA_Array_delete(void *p, size_t size, const UA_DataType *type) {
  void (*real)(void *, size_t, const UA_DataType *) = Real("UA_Array_delete");
  if (CALLED_BY_PROGRAM) {
    Record("UA_Array_delete size=%zu type=%s", size, type ? type->typeName : "?");
    if (size > 0 && type == &UA_TYPES[UA_TYPES_STRING])
      RecordString("UA_Array_delete first", (const UA_String *)p);
  }
  real(p, size, type);
}

UA_StatusCode UA_Server_addCallbackValueSourceVariableNode(
    UA_Server *server, const UA_NodeId requestedNewNodeId, const UA_NodeId parentNodeId,
    const UA_NodeId referenceTypeId, const UA_QualifiedName browseName,
    const UA_NodeId typeDefinition, const UA_VariableAttributes attr,
    const UA_CallbackValueSource evs, void *nodeContext, UA_NodeId *outNewNodeId) {
  Record("UA_Server_addCallbackValueSourceVariableNode");
  FailStdoutAfter("UA_Server_addCallbackValueSourceVariableNode");
  if (Fault("add_node_fails")) return UA_STATUSCODE_BADNODEIDEXISTS;
  UA_StatusCode (*real)(UA_Server *, const UA_NodeId, const UA_NodeId, const UA_NodeId,
                        const UA_QualifiedName, const UA_NodeId, const UA_VariableAttributes,
                        const UA_CallbackValueSource, void *, UA_NodeId *) =
      Real("UA_Server_addCallbackValueSourceVariableNode");
  return real(server, requestedNewNodeId, parentNodeId, referenceTypeId, browseName, typeDefinition,
              attr, evs, nodeContext, outNewNodeId);
}

/* With "config_only" the run loop is not entered: the configuration as the
 * loop would find it is recorded instead. */
UA_StatusCode UA_Server_runUntilInterrupt(UA_Server *server) {
  if (Fault("config_only")) {
    UA_ServerConfig *(*getConfig)(UA_Server *) = Real("UA_Server_getConfig");
    UA_ServerConfig *c = getConfig(server);
    RecordUrlList("serverUrls", c->serverUrls, c->serverUrlsSize);
    RecordUrlList("discoveryUrls", c->applicationDescription.discoveryUrls,
                  c->applicationDescription.discoveryUrlsSize);
    RecordString("applicationUri", &c->applicationDescription.applicationUri);
    RecordString("productUri", &c->buildInfo.productUri);
    RecordString("manufacturerName", &c->buildInfo.manufacturerName);
    RecordString("productName", &c->buildInfo.productName);
    RecordString("softwareVersion", &c->buildInfo.softwareVersion);
    RecordString("buildNumber", &c->buildInfo.buildNumber);
    Record("buildDate=%lld", (long long)c->buildInfo.buildDate);
    return UA_STATUSCODE_GOOD;
  }
  UA_StatusCode (*real)(UA_Server *) = Real("UA_Server_runUntilInterrupt");
  return real(server);
}

/* ---- client ------------------------------------------------------------ */

/* A null client leaves the configuration with its caller. */
UA_Client *UA_Client_newWithConfig(const UA_ClientConfig *config) {
  UA_Client *(*real)(const UA_ClientConfig *) = Real("UA_Client_newWithConfig");
  if (CALLED_BY_PROGRAM && Fault("client_new_null")) return NULL;
  return real(config);
}

UA_StatusCode UA_Client_connect(UA_Client *client, const char *endpointUrl) {
  UA_StatusCode (*real)(UA_Client *, const char *) = Real("UA_Client_connect");
  UA_StatusCode status = real(client, endpointUrl);
  Record("UA_Client_connect=0x%08X", (unsigned)status);
  FailStdoutAfter("UA_Client_connect");
  return status;
}

void UA_Client_delete(UA_Client *client) {
  if (CALLED_BY_PROGRAM) Record("UA_Client_delete");
  void (*real)(UA_Client *) = Real("UA_Client_delete");
  real(client);
}

UA_StatusCode UA_Client_disconnect(UA_Client *client) {
  if (CALLED_BY_PROGRAM) Record("UA_Client_disconnect");
  UA_StatusCode (*real)(UA_Client *) = Real("UA_Client_disconnect");
  return real(client);
}

UA_StatusCode UA_Client_disconnectAsync(UA_Client *client) {
  if (CALLED_BY_PROGRAM) Record("UA_Client_disconnectAsync");
  UA_StatusCode (*real)(UA_Client *) = Real("UA_Client_disconnectAsync");
  return real(client);
}

/* ---- type table ---------------------------------------------------------- */

/* "no_type_table": the stack module is not found among the loaded ones. */
void *dlopen(const char *file, int mode) {
  void *(*real)(const char *, int) = Real("dlopen");
  if (Fault("no_type_table") && (mode & RTLD_NOLOAD) && file && strstr(file, "libopen62541"))
    return NULL;
  return real(file, mode);
}
