#include <open62541/client_highlevel.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "client/live_client.h"
#include "foundation/console.h"
#include "stack/records.h"
#include "stack/text.h"

namespace {

UA_BrowseResult BrowseForward(UA_Client* client, const UA_NodeId& node) {
  ScopedRecord<UA_BrowseDescription> description(UA_TYPES_BROWSEDESCRIPTION);
  UA_copy(&node, &description->nodeId, Descriptor(UA_TYPES_NODEID));
  description->browseDirection = UA_BROWSEDIRECTION_FORWARD;
  description->includeSubtypes = true;
  description->resultMask = UA_BROWSERESULTMASK_ALL;
  return UA_Client_browse(client, nullptr, 0, description.get());
}

// One node being walked: its own copy of the node id, the references the
// server answered with, and how far through them the walk has come.
struct Level {
  Level(UA_Client* client, const UA_NodeId& id, std::int32_t levelDepth)
      : node(UA_TYPES_NODEID),
        result(BrowseForward(client, id), UA_TYPES_BROWSERESULT),
        depth(levelDepth) {
    UA_copy(&id, node.get(), Descriptor(UA_TYPES_NODEID));
  }

  const UA_ReferenceDescription* NextReference() {
    const UA_BrowseResult& answer = *result;
    if (answer.statusCode != UA_STATUSCODE_GOOD || next >= answer.referencesSize) return nullptr;
    return &answer.references[next++];
  }

  ScopedRecord<UA_NodeId> node;
  ScopedRecord<UA_BrowseResult> result;
  std::int32_t depth;
  std::size_t next = 0;
};

struct NodeIdHash {
  std::size_t operator()(const UA_NodeId* id) const { return UA_NodeId_hash(id); }
};
struct NodeIdEqual {
  bool operator()(const UA_NodeId* a, const UA_NodeId* b) const { return UA_NodeId_equal(a, b); }
};

// The walk keeps its levels on the heap, so its depth is bounded by memory,
// not by the thread's stack. A target already on the path from the start
// node is written but not entered again: a cycle would never end.
class Walk {
 public:
  explicit Walk(UA_Client* client) : client_(client) {}

  void Run(const UA_NodeId& start, std::int32_t depth) {
    Enter(start, depth);
    while (!levels_.empty()) {
      Level& level = *levels_.back();
      const UA_ReferenceDescription* reference = level.NextReference();
      if (!reference) {
        Leave();
        continue;
      }
      WriteReferenceLine(level.depth, *reference);
      const UA_NodeId& target = reference->nodeId.nodeId;
      if (IsContainer(reference->nodeClass) && onPath_.count(&target) == 0)
        Enter(target, level.depth + 1);
    }
  }

 private:
  // Deep levels make long lines; one buffer, kept between lines, holds them.
  void WriteReferenceLine(std::int32_t depth, const UA_ReferenceDescription& reference) {
    line_.assign(depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0, ' ');
    line_.append("[").append(NodeClassName(reference.nodeClass)).append("] ");
    line_.append(NameOf(reference));
    WriteLine(line_);
  }

  static bool IsContainer(UA_NodeClass nodeClass) {
    return nodeClass == UA_NODECLASS_OBJECT || nodeClass == UA_NODECLASS_VARIABLE;
  }

  static std::string NameOf(const UA_ReferenceDescription& reference) {
    const UA_String& text = reference.displayName.text;
    if (text.length == 0 || text.data == nullptr) return "(No Name)";
    return TextOf(text);
  }

  void Enter(const UA_NodeId& node, std::int32_t depth) {
    levels_.push_back(std::make_unique<Level>(client_, node, depth));
    onPath_.insert(levels_.back()->node.get());
  }

  void Leave() {
    onPath_.erase(levels_.back()->node.get());
    levels_.pop_back();
  }

  UA_Client* client_;
  std::string line_;
  std::vector<std::unique_ptr<Level>> levels_;
  std::unordered_set<const UA_NodeId*, NodeIdHash, NodeIdEqual> onPath_;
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

void BrowseNode(UA_Client* client, const UA_NodeId* node, std::int32_t depth) {
  Walk(client).Run(*node, depth);
}
