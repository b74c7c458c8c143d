#include "stack/logged_objects.h"

#include <open62541/client_config_default.h>
#include <open62541/server_config_default.h>

#include "stack/console_logger.h"

ServerObject NewLoggedServer() {
  UA_ServerConfig config{};
  config.logging = ConsoleLogger();
  // On failure the default configuration releases what it made itself.
  if (UA_ServerConfig_setDefault(&config) != UA_STATUSCODE_GOOD) return nullptr;
  // Takes the configuration over, also when it fails.
  return ServerObject(UA_Server_newWithConfig(&config));
}

ClientObject NewLoggedClient() {
  UA_ClientConfig config{};
  config.logging = ConsoleLogger();
  // Unlike the server's, neither step releases the configuration on failure.
  if (UA_ClientConfig_setDefault(&config) != UA_STATUSCODE_GOOD) {
    UA_ClientConfig_clear(&config);
    return nullptr;
  }
  UA_Client* client = UA_Client_newWithConfig(&config);
  if (!client) UA_ClientConfig_clear(&config);
  return ClientObject(client);
}
