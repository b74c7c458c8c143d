#include <open62541/client.h>
#include <open62541/client_highlevel_async.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/browse_answer.h"
#include "client/browse_scheduler.h"
#include "client/connection_state.h"
#include "client/live_client.h"
#include "client/walk_cursor.h"
#include "foundation/console.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

// Requests of this many nodes keep the round trips few and each answer small
// enough to decode while the next one is not yet needed.
constexpr std::size_t kNodesPerRequest = 1000;
// Nodes asked for or held ahead of the walk.
constexpr std::size_t kLookAheadBudget = 5000;

// One wait for events while a request is out; any event ends it sooner.
constexpr UA_UInt32 kEventWaitMs = 100;

// A response as the stack hands it to a callback; the record is taken over,
// the stack releases the empty one it keeps.
template <typename Response, std::size_t kType>
struct PendingResponse {
  PendingResponse() : response(kType) {}
  static void Store(UA_Client*, void* userdata, UA_UInt32, Response* answer) {
    auto* pending = static_cast<PendingResponse*>(userdata);
    *pending->response = *answer;
    UA_init(answer, Descriptor(kType));
    pending->done = true;
  }
  ScopedRecord<Response> response;
  bool done = false;
};
using PendingBrowse = PendingResponse<UA_BrowseResponse, UA_TYPES_BROWSERESPONSE>;
using PendingBrowseNext = PendingResponse<UA_BrowseNextResponse, UA_TYPES_BROWSENEXTRESPONSE>;

// Runs the client's events until the response is in. Each round first
// handles what is due without waiting: a connection that closes leaves its
// last events to the next round, and a wait then would last until the
// stack's next timer. The stack ends the request itself after its time-out
// or when the channel closes.
template <typename Pending>
void AwaitResponse(UA_Client* client, Pending& pending, UA_StatusCode sent) {
  if (sent != UA_STATUSCODE_GOOD) {
    pending.response->responseHeader.serviceResult = sent;
    return;
  }
  while (!pending.done) {
    UA_Client_run_iterate(client, 0);
    if (pending.done) break;
    if (UA_Client_run_iterate(client, kEventWaitMs) != UA_STATUSCODE_GOOD && !pending.done) {
      UA_SecureChannelState channel;
      UA_Client_getState(client, &channel, nullptr, nullptr);
      if (channel == UA_SECURECHANNELSTATE_CLOSED) {
        pending.response->responseHeader.serviceResult = UA_STATUSCODE_BADCONNECTIONCLOSED;
        return;
      }
    }
  }
}

// An unsigned integer value of a limit; 0, "no limit", when there is none.
std::size_t LimitValue(const UA_DataValue& result) {
  const UA_Variant& value = result.value;
  if (result.status != UA_STATUSCODE_GOOD || value.arrayLength != 0 || value.data == nullptr ||
      value.data == UA_EMPTY_ARRAY_SENTINEL)
    return 0;
  if (value.type == Descriptor(UA_TYPES_UINT32)) return *static_cast<const UA_UInt32*>(value.data);
  if (value.type == Descriptor(UA_TYPES_UINT16)) return *static_cast<const UA_UInt16*>(value.data);
  return 0;
}

// The server's limits for browsing, read once; `loss` tells whether the
// connection was lost on the way.
BrowseLimits ReadBrowseLimits(UA_Client* client, UA_StatusCode* loss) {
  BrowseLimits limits{kNodesPerRequest, 0, kLookAheadBudget};
  const UA_NodeId maxNodesPerBrowse =
      UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERBROWSE);
  const UA_NodeId maxContinuationPoints =
      UA_NODEID_NUMERIC(0, UA_NS0ID_SERVER_SERVERCAPABILITIES_MAXBROWSECONTINUATIONPOINTS);
  ScopedRecord<UA_ReadRequest> request(UA_TYPES_READREQUEST);
  request->nodesToRead =
      static_cast<UA_ReadValueId*>(UA_Array_new(2, Descriptor(UA_TYPES_READVALUEID)));
  if (!request->nodesToRead) return limits;
  request->nodesToReadSize = 2;
  request->nodesToRead[0].nodeId = maxNodesPerBrowse;
  request->nodesToRead[0].attributeId = UA_ATTRIBUTEID_VALUE;
  request->nodesToRead[1].nodeId = maxContinuationPoints;
  request->nodesToRead[1].attributeId = UA_ATTRIBUTEID_VALUE;
  const ScopedRecord<UA_ReadResponse> response(UA_Client_Service_read(client, *request),
                                               UA_TYPES_READRESPONSE);
  *loss = ConnectionLoss(client, response->responseHeader.serviceResult);
  if (response->responseHeader.serviceResult != UA_STATUSCODE_GOOD || response->resultsSize != 2)
    return limits;
  if (const std::size_t nodes = LimitValue(response->results[0]);
      nodes != 0 && nodes < kNodesPerRequest)
    limits.nodesPerBrowse = nodes;
  limits.continuationPoints = LimitValue(response->results[1]);
  return limits;
}

// The walk over a connected client: the cursor decides the lines, the
// scheduler the requests; this class makes the requests and writes the lines.
class Walk {
 public:
  Walk(UA_Client* client, const BrowseLimits& limits, const UA_NodeId& start, std::int32_t depth)
      : client_(client), scheduler_(limits), cursor_(start, depth) {}
  Walk(const Walk&) = delete;
  Walk& operator=(const Walk&) = delete;

  // Continuation points the walk leaves unfinished, whichever way it ends,
  // go back to the server while the connection stands.
  ~Walk() {
    try {
      scheduler_.AbandonPaging();
      if (lost_ == UA_STATUSCODE_GOOD) ReleaseContinuationPoints();
    } catch (...) {
      // Nothing more can be given back; the session's end frees the rest.
    }
  }

  // Good, or the status with which the connection was lost.
  UA_StatusCode Run() {
    std::int32_t depth = 0;
    while (lost_ == UA_STATUSCODE_GOOD) {
      while (const UA_ReferenceDescription* reference = cursor_.NextLine(&depth))
        WriteReferenceLine(depth, *reference);
      const UA_NodeId* needed = cursor_.Needed();
      if (!needed) break;
      if (SharedAnswer answer = scheduler_.Take(*needed))
        cursor_.Provide(std::move(answer));
      else
        Browse(*needed);
    }
    return lost_;
  }

 private:
  // Deep levels make long lines; one buffer, kept between lines, holds them.
  void WriteReferenceLine(std::int32_t depth, const UA_ReferenceDescription& reference) {
    line_.assign(depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0, ' ');
    line_.append("[").append(NodeClassName(reference.nodeClass)).append("] ");
    line_.append(NameOf(reference));
    WriteLine(line_);
  }

  static std::string NameOf(const UA_ReferenceDescription& reference) {
    const UA_String& text = reference.displayName.text;
    if (text.length == 0 || text.data == nullptr) return "(No Name)";
    return TextOf(text);
  }

  // False, and nothing sent, once the connection is lost.
  bool Connected(UA_StatusCode serviceResult = UA_STATUSCODE_GOOD) {
    lost_ = ConnectionLoss(client_, serviceResult);
    return lost_ == UA_STATUSCODE_GOOD;
  }

  void Browse(const UA_NodeId& needed) {
    if (!Connected()) return;
    const std::vector<const UA_NodeId*>& nodes = scheduler_.PlanBrowse(needed, cursor_);
    ScopedRecord<UA_BrowseRequest> request(UA_TYPES_BROWSEREQUEST);
    request->nodesToBrowse = static_cast<UA_BrowseDescription*>(
        UA_Array_new(nodes.size(), Descriptor(UA_TYPES_BROWSEDESCRIPTION)));
    if (!request->nodesToBrowse) return scheduler_.Fail(UA_STATUSCODE_BADOUTOFMEMORY);
    request->nodesToBrowseSize = nodes.size();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      UA_BrowseDescription& description = request->nodesToBrowse[i];
      UA_copy(nodes[i], &description.nodeId, Descriptor(UA_TYPES_NODEID));
      description.browseDirection = UA_BROWSEDIRECTION_FORWARD;
      description.includeSubtypes = true;
      description.resultMask = UA_BROWSERESULTMASK_ALL;
    }
    PendingBrowse pending;
    AwaitResponse(client_, pending,
                  UA_Client_sendAsyncBrowseRequest(client_, request.get(), PendingBrowse::Store,
                                                   &pending, nullptr));
    ScopedRecord<UA_BrowseResponse>& response = pending.response;
    const UA_StatusCode result = response->responseHeader.serviceResult;
    if (!Connected(result)) return;
    if (result == UA_STATUSCODE_BADTOOMANYOPERATIONS) return scheduler_.Split(result);
    if (result != UA_STATUSCODE_GOOD || response->resultsSize != nodes.size())
      return scheduler_.Fail(result != UA_STATUSCODE_GOOD ? result
                                                          : UA_STATUSCODE_BADUNEXPECTEDERROR);
    for (std::size_t i = 0; i < nodes.size(); ++i) scheduler_.Record(i, response->results[i]);
    FollowContinuationPoints();
  }

  // Asks for the further pages of every answer not complete yet, all points
  // in one request, until every answer is complete.
  void FollowContinuationPoints() {
    while (ReleaseContinuationPoints() && scheduler_.HasPaging()) {
      const std::vector<const UA_ByteString*> points = scheduler_.Paging();
      PendingBrowseNext pending;
      NextPages(points, false, pending);
      ScopedRecord<UA_BrowseNextResponse>& response = pending.response;
      const UA_StatusCode result = response->responseHeader.serviceResult;
      if (!Connected(result)) return;
      if (result != UA_STATUSCODE_GOOD || response->resultsSize != points.size()) {
        scheduler_.FailPaging(result != UA_STATUSCODE_GOOD ? result
                                                           : UA_STATUSCODE_BADUNEXPECTEDERROR);
        continue;
      }
      for (std::size_t i = 0; i < points.size(); ++i)
        scheduler_.RecordNext(i, response->results[i]);
    }
  }

  // Gives back the points the walk does not follow; false once the
  // connection is lost.
  bool ReleaseContinuationPoints() {
    const auto released = scheduler_.TakeReleases();
    if (released.empty()) return true;
    std::vector<const UA_ByteString*> points;
    for (const auto& point : released) points.push_back(point->get());
    if (!Connected()) return false;
    PendingBrowseNext pending;
    NextPages(points, true, pending);
    return Connected(pending.response->responseHeader.serviceResult);
  }

  void NextPages(const std::vector<const UA_ByteString*>& points, bool release,
                 PendingBrowseNext& pending) {
    ScopedRecord<UA_BrowseNextRequest> request(UA_TYPES_BROWSENEXTREQUEST);
    request->releaseContinuationPoints = release;
    request->continuationPoints =
        static_cast<UA_ByteString*>(UA_Array_new(points.size(), Descriptor(UA_TYPES_BYTESTRING)));
    if (request->continuationPoints) {
      request->continuationPointsSize = points.size();
      for (std::size_t i = 0; i < points.size(); ++i)
        UA_copy(points[i], &request->continuationPoints[i], Descriptor(UA_TYPES_BYTESTRING));
    }
    AwaitResponse(client_, pending,
                  UA_Client_sendAsyncBrowseNextRequest(
                      client_, request.get(), PendingBrowseNext::Store, &pending, nullptr));
  }

  UA_Client* client_;
  BrowseScheduler scheduler_;
  WalkCursor cursor_;
  UA_StatusCode lost_ = UA_STATUSCODE_GOOD;
  std::string line_;
};

}  // namespace

const char* NodeClassName(UA_NodeClass nodeClass) {
  switch (nodeClass) {
    case UA_NODECLASS_UNSPECIFIED:
      return "Unspecified";
    case UA_NODECLASS_OBJECT:
      return "Object";
    case UA_NODECLASS_VARIABLE:
      return "Variable";
    case UA_NODECLASS_METHOD:
      return "Method";
    case UA_NODECLASS_OBJECTTYPE:
      return "ObjectType";
    case UA_NODECLASS_VARIABLETYPE:
      return "VariableType";
    case UA_NODECLASS_REFERENCETYPE:
      return "ReferenceType";
    case UA_NODECLASS_DATATYPE:
      return "DataType";
    default:
      return "Unknown";
  }
}

UA_StatusCode BrowseNode(UA_Client* client, const UA_NodeId* node, std::int32_t depth) {
  UA_StatusCode loss = UA_STATUSCODE_GOOD;
  const BrowseLimits limits = ReadBrowseLimits(client, &loss);
  if (loss != UA_STATUSCODE_GOOD) return loss;
  return Walk(client, limits, *node, depth).Run();
}
