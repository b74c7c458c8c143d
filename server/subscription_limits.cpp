#include "server/subscription_limits.h"

namespace {

// A client watching this server (an HMI) needs one or two subscriptions
// (node-opcua's server grants 10 per session and 100 in all).
constexpr UA_UInt32 kMaxSubscriptionsPerSession = 10;
constexpr UA_UInt32 kMaxSubscriptions = 100;
// The whole address space has about 200 variables, so a subscription may
// watch each of them twice over; one session's ten subscriptions hold at
// most half of all there may be. In all, the monitored items are what the
// server samples on its one thread: 10,000 at the shortest interval are
// 200,000 samples a second; measured with ten sessions holding them, never
// acknowledging, another client's reads took at most 40 ms (90 ms on a
// busier machine) and the server 40 MB.
constexpr UA_UInt32 kMaxMonitoredItemsPerSubscription = 500;
constexpr UA_UInt32 kMaxMonitoredItems = 10000;
// Samples kept per monitored item between two publishes: 10 cover sampling
// ten times as fast as publishing. Each costs about 100 bytes, so all
// monitored items with full queues hold about 10 MB.
constexpr UA_UInt32 kMaxQueueSize = 10;
// The stack's own shortest intervals, kept: an HMI samples at 50 ms.
constexpr UA_Double kShortestSamplingIntervalMs = 50;
constexpr UA_Double kShortestPublishingIntervalMs = 100;
// A client keeps a few publish requests waiting per subscription; the
// oldest beyond these is answered at once with BadTooManyPublishRequests.
constexpr UA_UInt32 kMaxPublishRequestsPerSession = 20;
// Notification messages kept per session for a client that has not
// acknowledged them; the oldest goes first. Each holds up to
// maxNotificationsPerPublish (1,000) notifications, about 100 kB.
constexpr UA_UInt32 kMaxRetransmissionQueuePerSession = 20;

}  // namespace

void LimitSubscriptions(UA_ServerConfig& config) {
  config.maxSubscriptionsPerSession = kMaxSubscriptionsPerSession;
  config.maxSubscriptions = kMaxSubscriptions;
  config.maxMonitoredItemsPerSubscription = kMaxMonitoredItemsPerSubscription;
  config.maxMonitoredItems = kMaxMonitoredItems;
  config.queueSizeLimits.max = kMaxQueueSize;
  if (config.samplingIntervalLimits.min < kShortestSamplingIntervalMs)
    config.samplingIntervalLimits.min = kShortestSamplingIntervalMs;
  if (config.publishingIntervalLimits.min < kShortestPublishingIntervalMs)
    config.publishingIntervalLimits.min = kShortestPublishingIntervalMs;
  config.maxPublishReqPerSession = kMaxPublishRequestsPerSession;
  config.maxRetransmissionQueueSize = kMaxRetransmissionQueuePerSession;
}
