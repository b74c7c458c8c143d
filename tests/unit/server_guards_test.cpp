// The server's guards against its clients, each shown without a client: the
// log's throttle, the access control that keeps the address space as it is,
// and the limits.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "server/client_limits.h"
#include "server/read_only_address_space.h"
#include "server/refusal_throttle.h"
#include "stack/logged_objects.h"
#include "stack/type_table.h"

namespace {

using namespace std::chrono_literals;
using Clock = RefusalThrottle::Clock;

const UA_NodeId kSessionA = UA_NODEID_NUMERIC(1, 1);
const UA_NodeId kSessionB = UA_NODEID_STRING(1, const_cast<char*>("b"));

std::vector<bool> LoggedOf(RefusalThrottle& throttle, const UA_NodeId& session,
                           Clock::time_point at, int refusals) {
  std::vector<bool> logged;
  for (int i = 0; i < refusals; ++i) logged.push_back(throttle.Admit(session, at).logged);
  return logged;
}

}  // namespace

TEST(RefusalThrottle, LogsAFewPerSecondPerSessionAndCountsTheRest) {
  RefusalThrottle throttle;
  const Clock::time_point start{};
  EXPECT_EQ(LoggedOf(throttle, kSessionA, start, 7),
            (std::vector<bool>{true, true, true, true, true, false, false}));
  // Another session has a second of its own.
  EXPECT_EQ(LoggedOf(throttle, kSessionB, start + 500ms, 6),
            (std::vector<bool>{true, true, true, true, true, false}));
  EXPECT_FALSE(throttle.Admit(kSessionA, start + 999ms).logged);
  // A new second: logged again, with the three passed over since.
  const RefusalThrottle::Verdict next = throttle.Admit(kSessionA, start + 1s);
  EXPECT_TRUE(next.logged);
  EXPECT_EQ(next.passedOverBefore, 3u);
  EXPECT_EQ(throttle.Admit(kSessionA, start + 1s).passedOverBefore, 0u);
}

TEST(RefusalThrottle, AClosedSessionIsForgotten) {
  RefusalThrottle throttle;
  const Clock::time_point start{};
  LoggedOf(throttle, kSessionA, start, 10);
  throttle.Forget(kSessionA);
  const RefusalThrottle::Verdict fresh = throttle.Admit(kSessionA, start + 10ms);
  EXPECT_TRUE(fresh.logged);
  EXPECT_EQ(fresh.passedOverBefore, 0u);
}

TEST(KeepAddressSpaceReadOnly, RefusesEveryNodeManagementServiceToEverySession) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  KeepAddressSpaceReadOnly(config);
  UA_AccessControl& access = config.accessControl;
  const UA_AddNodesItem addNode{};
  const UA_AddReferencesItem addReference{};
  const UA_DeleteNodesItem deleteNode{};
  const UA_DeleteReferencesItem deleteReference{};
  for (const UA_NodeId* session :
       {&kSessionA, &kSessionB, static_cast<const UA_NodeId*>(nullptr)}) {
    EXPECT_FALSE(access.allowAddNode(server.get(), &access, session, nullptr, &addNode));
    EXPECT_FALSE(access.allowAddReference(server.get(), &access, session, nullptr, &addReference));
    EXPECT_FALSE(access.allowDeleteNode(server.get(), &access, session, nullptr, &deleteNode));
    EXPECT_FALSE(
        access.allowDeleteReference(server.get(), &access, session, nullptr, &deleteReference));
  }
  // Browsing and logging in are the default's still.
  EXPECT_TRUE(
      access.allowBrowseNode(server.get(), &access, &kSessionA, nullptr, &kSessionB, nullptr));
  EXPECT_NE(access.activateSession, nullptr);
}

TEST(LimitClientRequests, AHundredThousandNodeBrowseArrivesToBeRefusedByItsCount) {
  ServerObject server = NewLoggedServer();
  ASSERT_TRUE(server);
  UA_ServerConfig& config = *UA_Server_getConfig(server.get());
  LimitClientRequests(config);
  // Four-byte node ids, as most of namespace 0 and numeric ids of namespace 1.
  std::vector<UA_BrowseDescription> nodes(100000);
  for (UA_BrowseDescription& node : nodes) {
    UA_BrowseDescription_init(&node);
    node.nodeId = UA_NODEID_NUMERIC(1, 4000);
    node.referenceTypeId = UA_NS0ID(HIERARCHICALREFERENCES);
    node.resultMask = UA_BROWSERESULTMASK_ALL;
  }
  UA_BrowseRequest request;
  UA_BrowseRequest_init(&request);
  request.nodesToBrowse = nodes.data();
  request.nodesToBrowseSize = nodes.size();
  const std::size_t bytes =
      UA_calcSizeBinary(&request, Descriptor(UA_TYPES_BROWSEREQUEST), nullptr);
  EXPECT_GT(bytes, 1800000u);
  EXPECT_LT(bytes + 1024, config.tcpMaxMsgSize);  // room for the headers
  EXPECT_LT(config.maxNodesPerBrowse, nodes.size());
  // The whole message in chunks of the smallest size a peer may choose.
  EXPECT_GE(std::size_t{config.tcpMaxChunks} * 8192, config.tcpMaxMsgSize);
  for (const UA_UInt32 limit :
       {config.maxNodesPerRead, config.maxNodesPerWrite, config.maxNodesPerMethodCall,
        config.maxNodesPerRegisterNodes, config.maxNodesPerTranslateBrowsePathsToNodeIds,
        config.maxNodesPerNodeManagement, config.maxMonitoredItemsPerCall})
    EXPECT_NE(limit, 0u) << "a service without a limit";
}
