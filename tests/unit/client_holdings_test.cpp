// What a client may hold on the server, each rule shown without a client:
// which session gives way, the guard that tells a client's node management
// from the stack's own, the refusals counted as a session closes, the
// subscription limits and the login the endpoints offer.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "server/offered_user_tokens.h"
#include "server/read_only_address_space.h"
#include "server/refusal_throttle.h"
#include "server/session_table.h"
#include "server/sessions_give_way.h"
#include "server/subscription_limits.h"
#include "stack/logged_objects.h"
#include "stack/type_table.h"

namespace {

using namespace std::chrono_literals;

const UA_NodeId kHeldFirst = UA_NODEID_NUMERIC(1, 101);
const UA_NodeId kHeldSecond = UA_NODEID_NUMERIC(1, 102);
const UA_NodeId kHeldThird = UA_NODEID_STRING(1, const_cast<char*>("third"));

bool IsSession(const UA_NodeId* id, const UA_NodeId& expected) {
  return id && UA_NodeId_equal(id, &expected);
}

}  // namespace

TEST(SessionTable, TheSessionLongestWithoutAChannelGivesWayAndOneWithAChannelNever) {
  SessionTable table;
  const SessionTable::Clock::time_point start{};
  const SessionTable::Clock::time_point late = start + 1h;  // past every grace
  for (const UA_NodeId& session : {kHeldFirst, kHeldSecond, kHeldThird}) {
    table.Created(session, start);
    table.Activated(session);
  }
  EXPECT_EQ(table.Size(), 3u);
  EXPECT_EQ(table.GivingWay(late), nullptr) << "every session has its channel";
  table.Detached(kHeldSecond, start + 1s);
  table.Detached(kHeldThird, start + 2s);
  table.Detached(kHeldFirst, start + 3s);
  EXPECT_TRUE(IsSession(table.GivingWay(late), kHeldSecond));
  // A detach seen again (the stack tells it on every way a channel goes)
  // does not make the session younger.
  table.Detached(kHeldSecond, start + 4s);
  EXPECT_TRUE(IsSession(table.GivingWay(late), kHeldSecond));
  // Its client came back and activated it on a new channel.
  table.Activated(kHeldSecond);
  EXPECT_TRUE(IsSession(table.GivingWay(late), kHeldThird));
  EXPECT_EQ(table.DetachedSince(kHeldSecond), std::nullopt);
  EXPECT_EQ(table.DetachedSince(kHeldThird), start + 2s);
  table.Closed(kHeldThird);
  EXPECT_TRUE(IsSession(table.GivingWay(late), kHeldFirst));
  table.Closed(kHeldFirst);
  EXPECT_EQ(table.GivingWay(late), nullptr);
  EXPECT_EQ(table.Size(), 1u);
}

TEST(SessionTable, ASessionNeverActivatedGivesWayOnceItsGraceIsOverAfterEveryDetachedOne) {
  SessionTable table;
  const SessionTable::Clock::time_point start{};
  const auto grace = SessionTable::kActivationGrace;
  table.Created(kHeldFirst, start);          // a client that never activates
  table.Created(kHeldSecond, start + 1s);    // another one
  table.Created(kHeldThird, start + grace);  // one in its handshake
  EXPECT_EQ(table.GivingWay(start + grace - 1ms), nullptr) << "within the grace";
  EXPECT_TRUE(IsSession(table.GivingWay(start + grace), kHeldFirst));
  table.Activated(kHeldFirst);
  EXPECT_TRUE(IsSession(table.GivingWay(start + grace + 1s), kHeldSecond));
  // A session whose client went away goes first.
  table.Detached(kHeldFirst, start + grace + 1s);
  EXPECT_TRUE(IsSession(table.GivingWay(start + grace + 1s), kHeldFirst));
  table.Closed(kHeldFirst);
  table.Closed(kHeldSecond);
  EXPECT_EQ(table.GivingWay(start + grace + 1s), nullptr);
  EXPECT_TRUE(IsSession(table.GivingWay(start + 2 * grace), kHeldThird));
  EXPECT_EQ(table.CreatedAt(kHeldThird), start + grace);
}

TEST(LetSessionsGiveWay, BoundsTheTimeoutGrantedAndPassesSessionAndServiceNewsOn) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  static int passedOn = 0;
  const UA_ServerNotificationCallback count = [](UA_Server*, UA_ApplicationNotificationType,
                                                 const UA_KeyValueMap) { ++passedOn; };
  config.sessionNotificationCallback = count;
  config.serviceNotificationCallback = count;
  ASSERT_GT(config.maxSessionTimeout, 300000.0) << "the stack's default grants an hour";
  LetSessionsGiveWay(config);
  LetSessionsGiveWay(config);  // once more changes nothing
  EXPECT_EQ(config.maxSessionTimeout, 300000.0);
  passedOn = 0;
  config.sessionNotificationCallback(server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SESSION_CLOSED,
                                     UA_KEYVALUEMAP_NULL);
  config.serviceNotificationCallback(server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN,
                                     UA_KEYVALUEMAP_NULL);
  EXPECT_EQ(passedOn, 2);
}

namespace {

// Tells the guard that the stack begins or ends serving a request of `type`,
// as the stack's service notification does.
void TellServiceStage(UA_ServerConfig& config, UA_Server* server,
                      UA_ApplicationNotificationType stage, UA_NodeId type) {
  UA_KeyValuePair field;
  field.key = UA_QUALIFIEDNAME(0, const_cast<char*>("service-type"));
  UA_Variant_setScalar(&field.value, &type, Descriptor(UA_TYPES_NODEID));
  config.serviceNotificationCallback(server, stage, UA_KeyValueMap{1, &field});
}

struct NodeManagementAllowed {
  bool addNode, addReference, deleteNode, deleteReference;
  bool operator==(const NodeManagementAllowed& other) const {
    return addNode == other.addNode && addReference == other.addReference &&
           deleteNode == other.deleteNode && deleteReference == other.deleteReference;
  }
};

NodeManagementAllowed AskNodeManagement(UA_Server* server, UA_AccessControl& access,
                                        const UA_NodeId* session) {
  const UA_AddNodesItem addNode{};
  const UA_AddReferencesItem addReference{};
  const UA_DeleteNodesItem deleteNode{};
  const UA_DeleteReferencesItem deleteReference{};
  return {access.allowAddNode(server, &access, session, nullptr, &addNode) != 0,
          access.allowAddReference(server, &access, session, nullptr, &addReference) != 0,
          access.allowDeleteNode(server, &access, session, nullptr, &deleteNode) != 0,
          access.allowDeleteReference(server, &access, session, nullptr, &deleteReference) != 0};
}

}  // namespace

TEST(KeepAddressSpaceReadOnly, RefusesWhatAClientAsksAndLetsTheStacksOwnWorkUnderASessionPass) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  static int passedOn = 0;
  config.serviceNotificationCallback = [](UA_Server*, UA_ApplicationNotificationType,
                                          const UA_KeyValueMap) { ++passedOn; };
  KeepAddressSpaceReadOnly(config);
  UA_AccessControl& access = config.accessControl;
  const NodeManagementAllowed none{false, false, false, false};
  const NodeManagementAllowed all{true, true, true, true};
  passedOn = 0;
  // A client's node management requests, each of the four.
  for (const UA_NodeId request :
       {UA_NS0ID(ADDNODESREQUEST), UA_NS0ID(ADDREFERENCESREQUEST), UA_NS0ID(DELETENODESREQUEST),
        UA_NS0ID(DELETEREFERENCESREQUEST)}) {
    TellServiceStage(config, server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN, request);
    EXPECT_EQ(AskNodeManagement(server.get(), access, &kHeldFirst), none)
        << request.identifier.numeric;
    TellServiceStage(config, server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_END, request);
  }
  // CreateSubscription: the stack adds the diagnostics node and its
  // reference under the client's session.
  const UA_NodeId createSubscription = UA_NS0ID(CREATESUBSCRIPTIONREQUEST);
  TellServiceStage(config, server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN,
                   createSubscription);
  EXPECT_EQ(AskNodeManagement(server.get(), access, &kHeldFirst), all);
  TellServiceStage(config, server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_END,
                   createSubscription);
  // Outside any request, and once a request went on asynchronously, the
  // stack does none under a session: refused, as when no news came at all.
  EXPECT_EQ(AskNodeManagement(server.get(), access, &kHeldFirst), none);
  TellServiceStage(config, server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN,
                   createSubscription);
  TellServiceStage(config, server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_ASYNC,
                   createSubscription);
  EXPECT_EQ(AskNodeManagement(server.get(), access, &kHeldFirst), none);
  // A request whose type the news lacks is taken for node management.
  config.serviceNotificationCallback(server.get(), UA_APPLICATIONNOTIFICATIONTYPE_SERVICE_BEGIN,
                                     UA_KEYVALUEMAP_NULL);
  EXPECT_EQ(AskNodeManagement(server.get(), access, &kHeldFirst), none);
  EXPECT_EQ(passedOn, 13) << "the callback set before hears every notification";
}

TEST(RefusalThrottle, TheRefusalsPassedOverAreCountedWhenTheSessionCloses) {
  RefusalThrottle throttle;
  const RefusalThrottle::Clock::time_point start{};
  for (int i = 0; i < 8; ++i) throttle.Admit(kHeldFirst, start + 10ms);
  throttle.Admit(kHeldSecond, start);
  // Closed within the second of its refusals: the three passed over.
  EXPECT_EQ(throttle.Forget(kHeldFirst), 3u);
  EXPECT_EQ(throttle.Forget(kHeldFirst), 0u) << "forgotten";
  EXPECT_EQ(throttle.Forget(kHeldSecond), 0u) << "every refusal logged";
  // Those named by a later logged refusal are not counted again.
  for (int i = 0; i < 7; ++i) throttle.Admit(kHeldThird, start);
  EXPECT_EQ(throttle.Admit(kHeldThird, start + 1s).passedOverBefore, 2u);
  EXPECT_EQ(throttle.Forget(kHeldThird), 0u);
}

TEST(LimitSubscriptions, NothingAClientHoldsInSubscriptionsIsUnlimited) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  const UA_DurationRange stackSampling = config.samplingIntervalLimits;
  const UA_DurationRange stackPublishing = config.publishingIntervalLimits;
  LimitSubscriptions(config);
  for (const UA_UInt32 limit :
       {config.maxSubscriptions, config.maxSubscriptionsPerSession, config.maxMonitoredItems,
        config.maxMonitoredItemsPerSubscription, config.maxPublishReqPerSession,
        config.maxRetransmissionQueueSize, config.queueSizeLimits.max})
    EXPECT_NE(limit, 0u) << "0 is unlimited to the stack";
  EXPECT_LE(config.maxSubscriptionsPerSession, config.maxSubscriptions);
  // One session holds at most half of all monitored items there may be.
  EXPECT_LE(
      std::size_t{config.maxMonitoredItemsPerSubscription} * config.maxSubscriptionsPerSession,
      config.maxMonitoredItems / 2);
  // What every monitored item holds with its queue full, at about 100 bytes
  // a sample, and what one session's unacknowledged messages hold, at most
  // 1,000 notifications each: each far below the memory a flood may take.
  EXPECT_LE(std::size_t{config.maxMonitoredItems} * config.queueSizeLimits.max * 100, 16u << 20);
  EXPECT_LE(
      std::size_t{config.maxRetransmissionQueueSize} * config.maxNotificationsPerPublish * 100,
      4u << 20);
  // The shortest intervals are the stack's own: an HMI samples at 50 ms.
  EXPECT_EQ(config.samplingIntervalLimits.min, stackSampling.min);
  EXPECT_EQ(config.samplingIntervalLimits.min, 50.0);
  EXPECT_EQ(config.publishingIntervalLimits.min, stackPublishing.min);
}

namespace {

std::vector<UA_UserTokenType> OfferedTokenTypes(const UA_UserTokenPolicy* policies,
                                                std::size_t count) {
  std::vector<UA_UserTokenType> types;
  for (std::size_t i = 0; i < count; ++i) types.push_back(policies[i].tokenType);
  return types;
}

void AddTokenPolicy(UA_UserTokenPolicy*& policies, size_t& count, UA_UserTokenType type) {
  UA_UserTokenPolicy policy;
  UA_UserTokenPolicy_init(&policy);
  policy.tokenType = type;
  UA_Array_appendCopy(reinterpret_cast<void**>(&policies), &count, &policy,
                      Descriptor(UA_TYPES_USERTOKENPOLICY));
}

}  // namespace

TEST(OfferOnlyAcceptedUserTokens, WithoutAnEncryptingPolicyOnlyTokensSentInTheClearAreOffered) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  UA_AccessControl& access = config.accessControl;
  // The stack's default: Anonymous and Certificate.
  ASSERT_EQ(
      OfferedTokenTypes(access.userTokenPolicies, access.userTokenPoliciesSize),
      (std::vector<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_CERTIFICATE}));
  AddTokenPolicy(access.userTokenPolicies, access.userTokenPoliciesSize, UA_USERTOKENTYPE_USERNAME);
  ASSERT_GT(config.endpointsSize, 0u);
  UA_EndpointDescription& endpoint = config.endpoints[0];
  AddTokenPolicy(endpoint.userIdentityTokens, endpoint.userIdentityTokensSize,
                 UA_USERTOKENTYPE_CERTIFICATE);
  AddTokenPolicy(endpoint.userIdentityTokens, endpoint.userIdentityTokensSize,
                 UA_USERTOKENTYPE_ANONYMOUS);

  // A user name in the clear is accepted where the configuration allows it.
  config.allowNonePolicyPassword = true;
  OfferOnlyAcceptedUserTokens(config);
  EXPECT_EQ(OfferedTokenTypes(access.userTokenPolicies, access.userTokenPoliciesSize),
            (std::vector<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS, UA_USERTOKENTYPE_USERNAME}));
  EXPECT_EQ(OfferedTokenTypes(endpoint.userIdentityTokens, endpoint.userIdentityTokensSize),
            (std::vector<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS}));
  config.allowNonePolicyPassword = false;
  OfferOnlyAcceptedUserTokens(config);
  EXPECT_EQ(OfferedTokenTypes(access.userTokenPolicies, access.userTokenPoliciesSize),
            (std::vector<UA_UserTokenType>{UA_USERTOKENTYPE_ANONYMOUS}));
}

TEST(OfferOnlyAcceptedUserTokens, AnEncryptingPolicyKeepsEveryToken) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  ASSERT_GT(config.securityPoliciesSize, 0u);
  UA_AccessControl& access = config.accessControl;
  const std::size_t offered = access.userTokenPoliciesSize;
  // As if the stack were built with encryption (the policy is never used here).
  const UA_SecurityPolicyType none = config.securityPolicies[0].policyType;
  config.securityPolicies[0].policyType = UA_SECURITYPOLICYTYPE_RSA;
  OfferOnlyAcceptedUserTokens(config);
  config.securityPolicies[0].policyType = none;
  EXPECT_EQ(access.userTokenPoliciesSize, offered);
}
