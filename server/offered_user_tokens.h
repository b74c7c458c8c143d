// What the endpoints offer for logging in is what ActivateSession accepts.
// The stack's default access control offers a Certificate (X509) user token
// whenever certificates of sessions can be verified; but the stack refuses
// every token other than Anonymous (and a user name where passwords without
// encryption are allowed) on a channel without security when it has no
// encrypting security policy to protect it with, as in this build of the
// stack: a client that took the offer was refused with
// BadIdentityTokenInvalid. Without an encrypting security policy, those
// tokens are no longer offered; with one, every token stays.
#pragma once

#include <open62541/server.h>

// Once per configuration, after its security policies and access control
// are set and before the run loop.
void OfferOnlyAcceptedUserTokens(UA_ServerConfig& config);
