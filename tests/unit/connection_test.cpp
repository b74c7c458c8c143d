// The one rule for a lost connection: which statuses and client states tell
// of it, and which status then tells the loss.
#include "client/session/connection.h"

#include <gtest/gtest.h>

#include "stack/logged_objects.h"

namespace {

// The baseline state: with a good status it is the one state here that counts as no loss. Each
// state below departs from it in the channel, the session or the status kept as its third value.
constexpr ClientState kTakingRequests{UA_SECURECHANNELSTATE_OPEN, UA_SESSIONSTATE_ACTIVATED,
                                      UA_STATUSCODE_GOOD};
constexpr ClientState kChannelClosed{UA_SECURECHANNELSTATE_CLOSED, UA_SESSIONSTATE_CLOSED,
                                     UA_STATUSCODE_GOOD};
constexpr ClientState kChannelClosing{UA_SECURECHANNELSTATE_CLOSING, UA_SESSIONSTATE_CREATED,
                                      UA_STATUSCODE_GOOD};
// The channel holds, the session is gone (the server dropped it).
constexpr ClientState kSessionGone{UA_SECURECHANNELSTATE_OPEN, UA_SESSIONSTATE_CREATED,
                                   UA_STATUSCODE_GOOD};
// Channel and session both look usable here, so only the third value can reveal the loss.
constexpr ClientState kConnectFailed{UA_SECURECHANNELSTATE_OPEN, UA_SESSIONSTATE_ACTIVATED,
                                     UA_STATUSCODE_BADSESSIONCLOSED};
// Its own status differs from BADCONNECTIONCLOSED, the answer for a lost state with no bad status,
// so a test can tell which of the two was reported.
constexpr ClientState kClosedAfterFailure{UA_SECURECHANNELSTATE_CLOSED, UA_SESSIONSTATE_CLOSED,
                                          UA_STATUSCODE_BADSECURECHANNELCLOSED};

}  // namespace

TEST(ConnectionLostStatus, HoldsWhileTheSessionTakesRequestsAndNoStatusTellsOfALoss) {
  // A reply's own failure is the request's, not the connection's.
  for (const UA_StatusCode status :
       {UA_STATUSCODE_GOOD, UA_STATUSCODE_BADNODEIDUNKNOWN, UA_STATUSCODE_BADTOOMANYOPERATIONS,
        UA_STATUSCODE_BADCONTINUATIONPOINTINVALID, UA_STATUSCODE_BADOUTOFMEMORY})
    EXPECT_EQ(ConnectionLostStatus(kTakingRequests, status), UA_STATUSCODE_GOOD) << status;
}

TEST(ConnectionLostStatus, AStatusThatTellsOfALossIsOneWhateverTheState) {
  for (const UA_StatusCode status :
       {UA_STATUSCODE_BADCONNECTIONCLOSED, UA_STATUSCODE_BADSECURECHANNELCLOSED,
        UA_STATUSCODE_BADSECURECHANNELIDINVALID, UA_STATUSCODE_BADSERVERNOTCONNECTED,
        UA_STATUSCODE_BADNOTCONNECTED, UA_STATUSCODE_BADSESSIONIDINVALID,
        UA_STATUSCODE_BADSESSIONCLOSED, UA_STATUSCODE_BADSESSIONNOTACTIVATED,
        UA_STATUSCODE_BADCOMMUNICATIONERROR, UA_STATUSCODE_BADDISCONNECT,
        UA_STATUSCODE_BADTIMEOUT}) {
    // The state is healthy here, so the status alone has to make this a loss.
    EXPECT_EQ(ConnectionLostStatus(kTakingRequests, status), status) << status;
    // This state brings a bad status of its own, BADSECURECHANNELCLOSED, and the status passed in
    // must still win over it.
    EXPECT_EQ(ConnectionLostStatus(kClosedAfterFailure, status), status) << status;
  }
}

// The answer is the first bad status found: the one passed in, then the state's own, and
// BADCONNECTIONCLOSED if both are good. kClosedAfterFailure with GOOD therefore gives
// BADSECURECHANNELCLOSED, but with BADNODEIDUNKNOWN it gives BADNODEIDUNKNOWN, a status that under
// kTakingRequests is no loss at all.
TEST(ConnectionLostStatus, AStateThatTakesNoRequestsIsALossToldByTheStatusThenTheConnection) {
  const struct {
    ClientState state;
    UA_StatusCode status;
    UA_StatusCode lost;
  } cases[] = {
      {kChannelClosed, UA_STATUSCODE_GOOD, UA_STATUSCODE_BADCONNECTIONCLOSED},
      {kChannelClosing, UA_STATUSCODE_GOOD, UA_STATUSCODE_BADCONNECTIONCLOSED},
      {kSessionGone, UA_STATUSCODE_GOOD, UA_STATUSCODE_BADCONNECTIONCLOSED},
      {kConnectFailed, UA_STATUSCODE_GOOD, UA_STATUSCODE_BADSESSIONCLOSED},
      {kClosedAfterFailure, UA_STATUSCODE_GOOD, UA_STATUSCODE_BADSECURECHANNELCLOSED},
      // The status of the reply comes before the client's own.
      {kClosedAfterFailure, UA_STATUSCODE_BADNODEIDUNKNOWN, UA_STATUSCODE_BADNODEIDUNKNOWN},
      {kSessionGone, UA_STATUSCODE_BADTOOMANYOPERATIONS, UA_STATUSCODE_BADTOOMANYOPERATIONS},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ConnectionLostStatus(c.state, c.status), c.lost) << c.status << " " << c.lost;
}

// A client that never connected has no channel: its events end at once.
TEST(ConnectionLostStatus, ReadsTheClientsOwnState) {
  const ClientObject client = NewLoggedClient();
  // Ends the test here if no client was made, before its pointer is used below.
  ASSERT_TRUE(client);
  // With no status passed, the client's state alone decides.
  EXPECT_EQ(ConnectionLostStatus(client.get()), UA_STATUSCODE_BADCONNECTIONCLOSED);
  EXPECT_EQ(ConnectionLostStatus(client.get(), UA_STATUSCODE_BADNODEIDUNKNOWN),
            UA_STATUSCODE_BADNODEIDUNKNOWN);
  // The callback answers true whenever it is asked, so the status returned has to come from the
  // missing connection.
  EXPECT_EQ(PumpEvents(client.get(), 0, [] { return true; }), UA_STATUSCODE_BADCONNECTIONCLOSED);
}
