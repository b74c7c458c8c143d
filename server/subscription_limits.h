// What one client may hold on the server in subscriptions, and what they
// may hold for it: subscriptions in all and per session, monitored items in
// all and per subscription, the queue of each monitored item, the
// publish requests a session may leave waiting and the notification
// messages kept for it to ask again (the retransmission queue), and the
// shortest sampling and publishing intervals. Without them one session with
// 50 subscriptions of 2,000 monitored items, sampled as fast as it may ask
// and never acknowledged, took the server past 2.8 GB within 20 s. The
// figures, and what led to them, are in subscription_limits.cpp and
// doc/behaviour.md. A request over a count is answered with the stack's
// status (BadTooManySubscriptions, BadTooManyMonitoredItems,
// BadTooManyPublishRequests); a queue size or an interval out of range is
// revised into it, as the client is told.
#pragma once

#include <open62541/server.h>

void LimitSubscriptions(UA_ServerConfig& config);
