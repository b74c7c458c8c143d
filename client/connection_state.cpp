/*
 * Decides from a service result and the client's own state whether requests can go on. The service
 * result comes first, since a time-out can tell of a loss while channel and session still look
 * open.
 */
#include "client/connection_state.h"

namespace {

bool MeansConnectionLost(UA_StatusCode status) {
  switch (status) {
    case UA_STATUSCODE_BADCONNECTIONCLOSED:
    case UA_STATUSCODE_BADSECURECHANNELCLOSED:
    case UA_STATUSCODE_BADSECURECHANNELIDINVALID:
    case UA_STATUSCODE_BADSERVERNOTCONNECTED:
    case UA_STATUSCODE_BADNOTCONNECTED:
    case UA_STATUSCODE_BADSESSIONIDINVALID:
    case UA_STATUSCODE_BADSESSIONCLOSED:
    case UA_STATUSCODE_BADSESSIONNOTACTIVATED:
    case UA_STATUSCODE_BADCOMMUNICATIONERROR:
    case UA_STATUSCODE_BADDISCONNECT:
    case UA_STATUSCODE_BADTIMEOUT:
      return true;
    default:
      return false;
  }
}

}  // namespace

UA_StatusCode ConnectionLostStatus(UA_Client* client, UA_StatusCode serviceResult) {
  if (MeansConnectionLost(serviceResult)) return serviceResult;
  UA_SecureChannelState channel;
  UA_SessionState session;
  UA_StatusCode connection;
  UA_Client_getState(client, &channel, &session, &connection);
  // An error of the request alone, such as BadNodeIdUnknown, ends here as Good.
  if (channel == UA_SECURECHANNELSTATE_OPEN && session == UA_SESSIONSTATE_ACTIVATED &&
      connection == UA_STATUSCODE_GOOD)
    return UA_STATUSCODE_GOOD;
  if (serviceResult != UA_STATUSCODE_GOOD) return serviceResult;
  // The fallback keeps a lost connection from being reported as Good when the client has no error
  // status of its own.
  return connection != UA_STATUSCODE_GOOD ? connection : UA_STATUSCODE_BADCONNECTIONCLOSED;
}
