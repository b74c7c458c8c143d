// Test-only OPC UA server at opc.tcp://127.0.0.1:4840 serving crafted address
// spaces for the client's tests. The scenario is the first argument:
//   shapes        every kind of reference target the walk must handle
//   cycle         forward references that lead back onto the path
//   deep N        a chain of N nested objects below Objects
//   wide N        N objects side by side in one object below Objects
//   grid F V      F folders below Objects, each holding V variables
//   grid-widening F V
//                 the same, each folder's names 16 bytes longer than the
//                 last's (up to 496 bytes more, then again from none)
//   tree F O V    F folders below Objects, each holding O objects, each
//                 holding V variables
//   buildinfo     build information values that are empty, missing, not
//                 Strings or arrays; a display name with a locale
//   locked        browsing the Objects folder is denied
//   hostile       names and a build information value holding control
//                 characters that would forge lines or drive a terminal, and
//                 names holding separators and bidirectional formatting
//   random SEED [refs=K] [nodes=K] [points=K] [unnamed=1]
//                 a seeded random address space: trees, repeated targets,
//                 cycles, names of every kind; optionally at most K
//                 references per answer, K nodes per browse request, and K
//                 continuation points named as the server's limit; with
//                 unnamed=1 the limits are kept but not named (the two
//                 limit variables are removed)
//   dying N       a wide tree; the process ends in the middle of the N-th
//                 node browsed
//   dying-report N
//                 a small tree; the process ends in the middle of the N-th
//                 read of a variable's value
//   hostile-policies
//                 one object; username token policies whose ids hold line
//                 breaks, forged lines and a terminal title sequence
//   short-tokens MS F O
//                 F folders below Objects, each holding O objects; the
//                 server grants security tokens of at most MS ms
//   short-tokens-long-answer MS N PAGE [NAME]
//                 one object below Objects with N references to object
//                 types named with NAME characters (default 10), sent PAGE
//                 references a page; tokens of at most MS ms
// Runs until SIGINT or SIGTERM.
#include <open62541/plugin/accesscontrol_default.h>
#include <open62541/server.h>
#include <open62541/server_config_default.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t running = 1;
void Stop(int) { running = 0; }

char* Text(const char* text) { return const_cast<char*>(text); }

const UA_NodeId kObjects = UA_NS0ID(OBJECTSFOLDER);

UA_NodeId AddObject(UA_Server* server, const UA_NodeId& parent, const char* name,
                    UA_UInt32 id = 0) {
  UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
  attributes.displayName = UA_LOCALIZEDTEXT(Text(""), Text(name));
  UA_NodeId added;
  UA_Server_addObjectNode(server, UA_NODEID_NUMERIC(1, id), parent, UA_NS0ID(HASCOMPONENT),
                          UA_QUALIFIEDNAME(1, Text(name)), UA_NS0ID(BASEOBJECTTYPE), attributes,
                          nullptr, &added);
  return added;
}

// `name` is taken as raw bytes, so that invalid UTF-8 can be served.
UA_NodeId AddVariable(UA_Server* server, const UA_NodeId& parent, const std::string& name,
                      UA_UInt32 reference = UA_NS0ID_HASCOMPONENT) {
  UA_VariableAttributes attributes = UA_VariableAttributes_default;
  attributes.displayName.text.length = name.size();
  attributes.displayName.text.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(name.data()));
  UA_Int32 value = 1;
  UA_Variant_setScalar(&attributes.value, &value, &UA_TYPES[UA_TYPES_INT32]);
  UA_NodeId added;
  UA_Server_addVariableNode(server, UA_NODEID_NUMERIC(1, 0), parent,
                            UA_NODEID_NUMERIC(0, reference), UA_QUALIFIEDNAME(1, Text("v")),
                            UA_NS0ID(BASEDATAVARIABLETYPE), attributes, nullptr, &added);
  return added;
}

void AddReference(UA_Server* server, const UA_NodeId& from, UA_UInt32 type, const UA_NodeId& to) {
  UA_ExpandedNodeId target;
  UA_ExpandedNodeId_init(&target);
  target.nodeId = to;
  UA_Server_addReference(server, from, UA_NODEID_NUMERIC(0, type), target, true);
}

// Only the crafted nodes hang below Objects: the Server object stays
// readable by its id but is no longer reached by the walk.
void HideServerObject(UA_Server* server) {
  UA_ExpandedNodeId serverObject;
  UA_ExpandedNodeId_init(&serverObject);
  serverObject.nodeId = UA_NS0ID(SERVER);
  UA_Server_deleteReference(server, kObjects, UA_NS0ID(ORGANIZES), true, serverObject, true);
}

void BuildShapes(UA_Server* server) {
  HideServerObject(server);
  const UA_NodeId machine = AddObject(server, kObjects, "Machine");
  UA_MethodAttributes method = UA_MethodAttributes_default;
  method.displayName = UA_LOCALIZEDTEXT(Text(""), Text("Start"));
  method.executable = true;
  UA_Server_addMethodNode(server, UA_NODEID_NUMERIC(1, 0), machine, UA_NS0ID(HASCOMPONENT),
                          UA_QUALIFIEDNAME(1, Text("Start")), method, nullptr, 0, nullptr, 0,
                          nullptr, nullptr, nullptr);
  const UA_NodeId speed = AddVariable(server, machine, "Speed");
  const UA_NodeId unit = AddVariable(server, speed, "Unit", UA_NS0ID_HASPROPERTY);
  AddVariable(server, unit, "Deep", UA_NS0ID_HASPROPERTY);
  // An empty display name on adding is replaced by the browse name; writing
  // an empty text then removes the only entry, so the name is served empty.
  const UA_NodeId unnamed = AddVariable(server, machine, "unnamed");
  UA_Server_writeDisplayName(server, unnamed, UA_LocalizedText{});
  AddVariable(server, machine,
              "Gr\xC3\xB6\xC3\x9F"
              "e \xE2\x82\xAC");
  AddVariable(server, machine, "\xD0\x96\xD0\xB0\xD1\x80");  // outside Windows-1252
  AddVariable(server, machine, std::string("bad\xFF\xC3(\xE2\x82", 8));
  UA_ViewAttributes view = UA_ViewAttributes_default;
  view.displayName = UA_LOCALIZEDTEXT(Text(""), Text("MyView"));
  UA_NodeId viewId;
  UA_Server_addViewNode(server, UA_NODEID_NUMERIC(1, 0), UA_NS0ID(VIEWSFOLDER), UA_NS0ID(ORGANIZES),
                        UA_QUALIFIEDNAME(1, Text("MyView")), view, nullptr, &viewId);
  AddReference(server, machine, UA_NS0ID_ORGANIZES, viewId);
  const UA_NodeId shared = AddVariable(server, machine, "Shared");
  AddReference(server, machine, UA_NS0ID_ORGANIZES, shared);
}

void BuildCycle(UA_Server* server) {
  HideServerObject(server);
  const UA_NodeId a = AddObject(server, kObjects, "A");
  const UA_NodeId b = AddObject(server, a, "B");
  AddReference(server, b, UA_NS0ID_ORGANIZES, a);
  AddReference(server, b, UA_NS0ID_ORGANIZES, kObjects);
}

void BuildDeep(UA_Server* server, long levels) {
  HideServerObject(server);
  UA_NodeId parent = kObjects;
  for (long level = 1; level <= levels; ++level)
    parent = AddObject(server, parent, "L", static_cast<UA_UInt32>(level));
}

void BuildWide(UA_Server* server, long count) {
  HideServerObject(server);
  const UA_NodeId wide = AddObject(server, kObjects, "Wide");
  for (long i = 1; i <= count; ++i) AddObject(server, wide, "W", static_cast<UA_UInt32>(i));
}

// "Folder <n>" below Objects, with the numeric id n in namespace 1.
UA_NodeId AddNumberedFolder(UA_Server* server, long n) {
  const std::string name = "Folder " + std::to_string(n);
  UA_ObjectAttributes folder = UA_ObjectAttributes_default;
  folder.displayName = UA_LOCALIZEDTEXT(Text(""), Text(name.c_str()));
  const UA_NodeId id = UA_NODEID_NUMERIC(1, static_cast<UA_UInt32>(n));
  UA_Server_addObjectNode(server, id, kObjects, UA_NS0ID(ORGANIZES),
                          UA_QUALIFIEDNAME(1, Text(name.c_str())), UA_NS0ID(FOLDERTYPE), folder,
                          nullptr, nullptr);
  return id;
}

// Folders get the ids 1..F and the variables the ids after them, so that
// each node keeps its id from one run to the next.
void BuildGrid(UA_Server* server, long folders, long variablesPerFolder, bool widening = false) {
  HideServerObject(server);
  const UA_NodeId hasComponent = UA_NS0ID(HASCOMPONENT);
  const UA_NodeId variableType = UA_NS0ID(BASEDATAVARIABLETYPE);
  UA_Int32 value = 1;
  UA_UInt32 nextVariable = static_cast<UA_UInt32>(folders) + 1;
  for (long f = 1; f <= folders; ++f) {
    const UA_NodeId folderId = AddNumberedFolder(server, f);
    for (long v = 1; v <= variablesPerFolder; ++v) {
      const std::size_t padding = widening ? static_cast<std::size_t>(16 * (f % 32)) : 0;
      const std::string name = "Variable " + std::to_string(v) + std::string(padding, '-');
      UA_VariableAttributes variable = UA_VariableAttributes_default;
      variable.displayName = UA_LOCALIZEDTEXT(Text(""), Text(name.c_str()));
      UA_Variant_setScalar(&variable.value, &value, &UA_TYPES[UA_TYPES_INT32]);
      UA_Server_addVariableNode(server, UA_NODEID_NUMERIC(1, nextVariable++), folderId,
                                hasComponent, UA_QUALIFIEDNAME(1, Text(name.c_str())), variableType,
                                variable, nullptr, nullptr);
    }
  }
}

// Three levels below Objects; ids are numbered in the order of adding, so
// that each node keeps its id from one run to the next.
void BuildTree(UA_Server* server, long folders, long objectsPerFolder, long variablesPerObject) {
  HideServerObject(server);
  const UA_NodeId organizes = UA_NS0ID(ORGANIZES);
  const UA_NodeId hasComponent = UA_NS0ID(HASCOMPONENT);
  const UA_NodeId folderType = UA_NS0ID(FOLDERTYPE);
  const UA_NodeId objectType = UA_NS0ID(BASEOBJECTTYPE);
  const UA_NodeId variableType = UA_NS0ID(BASEDATAVARIABLETYPE);
  UA_Int32 value = 1;
  UA_UInt32 nextId = 1;
  for (long f = 1; f <= folders; ++f) {
    const std::string folderName = "Folder " + std::to_string(f);
    UA_ObjectAttributes folder = UA_ObjectAttributes_default;
    folder.displayName = UA_LOCALIZEDTEXT(Text(""), Text(folderName.c_str()));
    const UA_NodeId folderId = UA_NODEID_NUMERIC(1, nextId++);
    UA_Server_addObjectNode(server, folderId, kObjects, organizes,
                            UA_QUALIFIEDNAME(1, Text(folderName.c_str())), folderType, folder,
                            nullptr, nullptr);
    for (long o = 1; o <= objectsPerFolder; ++o) {
      const std::string objectName = "Object " + std::to_string(o);
      UA_ObjectAttributes object = UA_ObjectAttributes_default;
      object.displayName = UA_LOCALIZEDTEXT(Text(""), Text(objectName.c_str()));
      const UA_NodeId objectId = UA_NODEID_NUMERIC(1, nextId++);
      UA_Server_addObjectNode(server, objectId, folderId, hasComponent,
                              UA_QUALIFIEDNAME(1, Text(objectName.c_str())), objectType, object,
                              nullptr, nullptr);
      for (long v = 1; v <= variablesPerObject; ++v) {
        const std::string name = "Variable " + std::to_string(v);
        UA_VariableAttributes variable = UA_VariableAttributes_default;
        variable.displayName = UA_LOCALIZEDTEXT(Text(""), Text(name.c_str()));
        UA_Variant_setScalar(&variable.value, &value, &UA_TYPES[UA_TYPES_INT32]);
        UA_Server_addVariableNode(server, UA_NODEID_NUMERIC(1, nextId++), objectId, hasComponent,
                                  UA_QUALIFIEDNAME(1, Text(name.c_str())), variableType, variable,
                                  nullptr, nullptr);
      }
    }
  }
}

void ReplaceVariable(UA_Server* server, UA_UInt32 id, const UA_Variant& value, UA_Int32 rank) {
  UA_Server_deleteNode(server, UA_NODEID_NUMERIC(0, id), true);
  UA_VariableAttributes attributes = UA_VariableAttributes_default;
  attributes.value = value;
  attributes.valueRank = rank;
  attributes.dataType = value.type->typeId;
  attributes.displayName = UA_LOCALIZEDTEXT(Text(""), Text("replaced"));
  UA_Server_addVariableNode(server, UA_NODEID_NUMERIC(0, id),
                            UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO), UA_NS0ID(HASCOMPONENT),
                            UA_QUALIFIEDNAME(0, Text("replaced")), UA_NS0ID(BASEDATAVARIABLETYPE),
                            attributes, nullptr, nullptr);
}

void BuildBuildInfo(UA_Server* server) {
  HideServerObject(server);
  UA_ServerConfig* config = UA_Server_getConfig(server);
  const UA_NodeId productUri = UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO_PRODUCTURI);
  UA_String_clear(&config->buildInfo.productName);  // served as a String of length 0
  UA_Server_deleteNode(server, productUri, true);   // ProductUri is missing
  UA_Variant value;
  UA_Int32 number = 7;
  UA_Variant_setScalar(&value, &number, &UA_TYPES[UA_TYPES_INT32]);
  ReplaceVariable(server, 2263, value, UA_VALUERANK_SCALAR);  // not a String
  UA_String versions[] = {UA_STRING(Text("first")), UA_STRING(Text("second"))};
  UA_Variant_setArray(&value, versions, 2, &UA_TYPES[UA_TYPES_STRING]);
  ReplaceVariable(server, 2264, value, UA_VALUERANK_ANY);  // an array
  UA_Variant_setArray(&value, UA_EMPTY_ARRAY_SENTINEL, 0, &UA_TYPES[UA_TYPES_STRING]);
  ReplaceVariable(server, 2265, value, UA_VALUERANK_ANY);  // an empty array
  // The name with a locale is the only one left, so every session gets it.
  UA_Server_writeDisplayName(server, UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO),
                             UA_LOCALIZEDTEXT(Text("de-DE"), Text("Bauinfo \xC3\xA4")));
  UA_LocalizedText unnamed{};
  unnamed.locale = UA_STRING(Text(""));
  UA_Server_writeDisplayName(server, UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO), unnamed);
}

void BuildHostile(UA_Server* server) {
  HideServerObject(server);
  const UA_NodeId names = AddObject(server, kObjects, "Names");
  for (const std::string& name :
       {std::string("crlf\r\n[Object] Forged"), std::string("lf\n[Object] Forged"),
        std::string("nul\0end", 7), std::string("\x1B[2J\x1B]0;Owned\x07title"),
        std::string("bell\x07 back\x08\x08 del\x7F"),
        std::string("csi\xC2\x9B"
                    "31m red")})
    AddVariable(server, names, name);
  // The line and paragraph separators, and the bidirectional embeddings,
  // overrides and isolates, each between two words.
  for (const char* character : {"\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAA", "\xE2\x80\xAB",
                                "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6",
                                "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"})
    AddVariable(server, names, std::string("left") + character + "right");
  UA_ServerConfig* config = UA_Server_getConfig(server);
  UA_String_clear(&config->buildInfo.productName);
  config->buildInfo.productName = UA_STRING_ALLOC("Real\nProductName     : FAKE");
  UA_Server_writeDisplayName(server, UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO),
                             UA_LOCALIZEDTEXT(Text("en\x1B[8m"), Text("Build\r\nInfo")));
  UA_LocalizedText unnamed{};
  unnamed.locale = UA_STRING(Text(""));
  UA_Server_writeDisplayName(server, UA_NS0ID(SERVER_SERVERSTATUS_BUILDINFO), unnamed);
}

// Names of every kind: plain, empty, non-ASCII, outside Windows-1252,
// invalid UTF-8, long, with brackets and spaces.
std::string RandomName(std::mt19937& random, unsigned index) {
  static const char* const kNames[] = {"",
                                       "Gr\xC3\xB6\xC3\x9F\x65",  // Große
                                       "\xD0\x96\xD0\xB0\xD1\x80",
                                       "bad\xFF\xC3(",
                                       " [x] ",
                                       "\xE2\x82\xAC"};
  switch (random() % 5) {
    case 0:
      return kNames[random() % (sizeof kNames / sizeof *kNames)];
    case 1:
      return std::string(1 + random() % 300, static_cast<char>('a' + random() % 26));
    default:
      return "N" + std::to_string(index);
  }
}

void AddNamedNode(UA_Server* server, std::mt19937& random, const UA_NodeId& id,
                  const UA_NodeId& parent, unsigned index) {
  const std::string name = RandomName(random, index);
  UA_LocalizedText text{};
  text.text.length = name.size();
  text.text.data = reinterpret_cast<UA_Byte*>(const_cast<char*>(name.data()));
  const UA_NodeId hasComponent = UA_NS0ID(HASCOMPONENT);
  const UA_QualifiedName browseName = UA_QUALIFIEDNAME(1, Text("n"));
  switch (random() % 8) {
    case 0: {
      UA_MethodAttributes attributes = UA_MethodAttributes_default;
      attributes.displayName = text;
      UA_Server_addMethodNode(server, id, parent, hasComponent, browseName, attributes, nullptr, 0,
                              nullptr, 0, nullptr, nullptr, nullptr);
      return;
    }
    case 1:
    case 2:
    case 3: {
      UA_VariableAttributes attributes = UA_VariableAttributes_default;
      attributes.displayName = text;
      UA_Int32 value = 1;
      UA_Variant_setScalar(&attributes.value, &value, &UA_TYPES[UA_TYPES_INT32]);
      UA_Server_addVariableNode(server, id, parent, hasComponent, browseName,
                                UA_NS0ID(BASEDATAVARIABLETYPE), attributes, nullptr, nullptr);
      break;
    }
    default: {
      UA_ObjectAttributes attributes = UA_ObjectAttributes_default;
      attributes.displayName = text;
      UA_Server_addObjectNode(server, id, parent, hasComponent, browseName,
                              UA_NS0ID(BASEOBJECTTYPE), attributes, nullptr, nullptr);
      break;
    }
  }
  // An empty name on adding is replaced by the browse name; writing it
  // afterwards serves it empty.
  if (name.empty()) UA_Server_writeDisplayName(server, id, UA_LocalizedText{});
}

// A random tree below Objects, then extra references: repeated targets,
// references back up the tree (cycles), to Objects itself, to a view.
void BuildRandom(UA_Server* server, unsigned seed) {
  HideServerObject(server);
  std::mt19937 random(seed);
  const auto count = static_cast<unsigned>(20 + random() % 300);
  std::vector<UA_NodeId> nodes{kObjects};
  for (unsigned i = 1; i <= count; ++i) {
    // Mostly near the end: deep paths; sometimes anywhere: wide nodes.
    const std::size_t parent =
        random() % 3 == 0 ? random() % nodes.size()
                          : nodes.size() - 1 - random() % std::min<std::size_t>(nodes.size(), 4);
    const UA_NodeId id = UA_NODEID_NUMERIC(1, 100000 + i);
    AddNamedNode(server, random, id, nodes[parent], i);
    nodes.push_back(id);
  }
  // A wide node whose children each have more than one reference: paged
  // answers for more nodes at once than the server has continuation points.
  if (random() % 2 == 0) {
    for (UA_UInt32 child = 0; child < 40 + random() % 40; ++child) {
      const UA_NodeId id = UA_NODEID_NUMERIC(1, 200000 + 2 * child);
      AddObject(server, kObjects, "Fan", id.identifier.numeric);
      AddVariable(server, id, "Leaf");
    }
  }
  const UA_UInt32 kinds[] = {UA_NS0ID_ORGANIZES, UA_NS0ID_HASCOMPONENT, UA_NS0ID_HASPROPERTY};
  for (auto extra = static_cast<unsigned>(random() % (count / 2 + 1)); extra > 0; --extra) {
    const UA_NodeId& from = nodes[random() % nodes.size()];
    const UA_NodeId& to = random() % 10 == 0 ? kObjects : nodes[1 + random() % count];
    AddReference(server, from, kinds[random() % 3], to);
  }
  AddReference(server, nodes[1 + random() % count], UA_NS0ID_ORGANIZES, UA_NS0ID(VIEWSFOLDER));
}

// Small limits, given as name=value words after the seed.
void ApplyLimits(UA_Server* server, int argc, char** argv) {
  UA_ServerConfig* config = UA_Server_getConfig(server);
  for (int i = 3; i < argc; ++i) {
    const std::string word = argv[i];
    const std::size_t equals = word.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = word.substr(0, equals);
    const auto value = static_cast<UA_UInt32>(std::atol(word.c_str() + equals + 1));
    if (name == "refs") config->maxReferencesPerNode = value;
    if (name == "nodes") config->maxNodesPerBrowse = value;
    if (name == "unnamed") {
      UA_Server_deleteNode(
          server, UA_NS0ID(SERVER_SERVERCAPABILITIES_OPERATIONLIMITS_MAXNODESPERBROWSE), true);
      UA_Server_deleteNode(server, UA_NS0ID(SERVER_SERVERCAPABILITIES_MAXBROWSECONTINUATIONPOINTS),
                           true);
    }
    if (name == "points") {
      UA_UInt16 points = static_cast<UA_UInt16>(value);
      UA_Variant variant;
      UA_Variant_setScalar(&variant, &points, &UA_TYPES[UA_TYPES_UINT16]);
      UA_Server_writeValue(server, UA_NS0ID(SERVER_SERVERCAPABILITIES_MAXBROWSECONTINUATIONPOINTS),
                           variant);
    }
  }
}

// The process ends, as if killed, while it works on the N-th node browsed.
long browsesBeforeDying = 0;
UA_Boolean DieWhileBrowsing(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                            const UA_NodeId*, void*) {
  if (--browsesBeforeDying == 0) std::_Exit(0);
  return true;
}

void BuildDying(UA_Server* server, long browses) {
  BuildWide(server, 200);
  browsesBeforeDying = browses;
  UA_Server_getConfig(server)->accessControl.allowBrowseNode = DieWhileBrowsing;
}

// The process ends, as if killed, while it answers the N-th read of a
// variable's value: after the walk, during the identity report.
long valueReadsBeforeDying = 0;
UA_Byte DieWhileReading(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*, const UA_NodeId*,
                        void*) {
  if (--valueReadsBeforeDying == 0) std::_Exit(0);
  return 0xFF;
}

void BuildDyingInReport(UA_Server* server, long valueReads) {
  HideServerObject(server);
  AddObject(server, kObjects, "Plant");
  valueReadsBeforeDying = valueReads;
  UA_Server_getConfig(server)->accessControl.getUserAccessLevel = DieWhileReading;
}

UA_Boolean DenyObjectsFolder(UA_Server*, UA_AccessControl*, const UA_NodeId*, void*,
                             const UA_NodeId* nodeId, void*) {
  return !UA_NodeId_equal(nodeId, &kObjects);
}

// Username token policies ahead of the others (an anonymous client rejects
// each, naming it in the stack's log, until it meets the anonymous one) whose
// ids break lines and forge lines in the walk's own format; the address space
// is a single object.
void BuildHostilePolicies(UA_Server* server) {
  HideServerObject(server);
  AddObject(server, kObjects, "Plant");
  UA_AccessControl& accessControl = UA_Server_getConfig(server)->accessControl;
  UA_UserTokenPolicy* const others = accessControl.userTokenPolicies;
  const size_t othersSize = accessControl.userTokenPoliciesSize;
  accessControl.userTokenPolicies = nullptr;
  accessControl.userTokenPoliciesSize = 0;
  const char* const ids[] = {
      "policy\r\n[Object] Forged\r\nProductName     : FORGED\r\n",
      "x\n  [Variable] Forged\r\nServer stopped cleanly.\r\n\x1B]0;title\x07",
  };
  const UA_DataType* const type = &UA_TYPES[UA_TYPES_USERTOKENPOLICY];
  auto* const list = reinterpret_cast<void**>(&accessControl.userTokenPolicies);
  for (const char* id : ids) {
    UA_UserTokenPolicy policy;
    UA_UserTokenPolicy_init(&policy);
    policy.tokenType = UA_USERTOKENTYPE_USERNAME;
    policy.policyId = UA_STRING(const_cast<char*>(id));
    UA_Array_appendCopy(list, &accessControl.userTokenPoliciesSize, &policy, type);
  }
  for (size_t i = 0; i < othersSize; ++i)
    UA_Array_appendCopy(list, &accessControl.userTokenPoliciesSize, &others[i], type);
  UA_Array_delete(others, othersSize, type);
}

// Folders get the ids 1..F and the objects the ids after them. Every token
// the server issues lives at most `lifetimeMs`: the client has to renew its
// channel in time all through the walk, also while its reader pauses.
void BuildShortTokens(UA_Server* server, long lifetimeMs, long folders, long objectsPerFolder) {
  HideServerObject(server);
  UA_Server_getConfig(server)->maxSecurityTokenLifetime = static_cast<UA_UInt32>(lifetimeMs);
  const UA_NodeId hasComponent = UA_NS0ID(HASCOMPONENT);
  const UA_NodeId objectType = UA_NS0ID(BASEOBJECTTYPE);
  UA_UInt32 nextObject = static_cast<UA_UInt32>(folders) + 1;
  for (long f = 1; f <= folders; ++f) {
    const UA_NodeId folderId = AddNumberedFolder(server, f);
    for (long o = 1; o <= objectsPerFolder; ++o) {
      const std::string name = "Object " + std::to_string(o);
      UA_ObjectAttributes object = UA_ObjectAttributes_default;
      object.displayName = UA_LOCALIZEDTEXT(Text(""), Text(name.c_str()));
      UA_Server_addObjectNode(server, UA_NODEID_NUMERIC(1, nextObject++), folderId, hasComponent,
                              UA_QUALIFIEDNAME(1, Text(name.c_str())), objectType, object, nullptr,
                              nullptr);
    }
  }
}

// One answer that is long to print but comes in small pages.
void BuildShortTokensLongAnswer(UA_Server* server, long lifetimeMs, long references, long page,
                                long nameLength) {
  HideServerObject(server);
  UA_ServerConfig* config = UA_Server_getConfig(server);
  config->maxSecurityTokenLifetime = static_cast<UA_UInt32>(lifetimeMs);
  config->maxReferencesPerNode = static_cast<UA_UInt32>(page);
  const UA_NodeId holder = AddObject(server, kObjects, "Long");
  const UA_NodeId organizes = UA_NS0ID(ORGANIZES);
  for (long i = 1; i <= references; ++i) {
    std::string name = "Type " + std::to_string(i);
    name.resize(std::max<std::size_t>(name.size(), static_cast<std::size_t>(nameLength)), '.');
    UA_ObjectTypeAttributes attributes = UA_ObjectTypeAttributes_default;
    attributes.displayName = UA_LOCALIZEDTEXT(Text(""), Text(name.c_str()));
    UA_NodeId type;
    UA_Server_addObjectTypeNode(server, UA_NODEID_NUMERIC(1, 0), UA_NS0ID(BASEOBJECTTYPE),
                                UA_NS0ID(HASSUBTYPE), UA_QUALIFIEDNAME(1, Text(name.c_str())),
                                attributes, nullptr, &type);
    UA_Server_addReference(server, holder, organizes, UA_EXPANDEDNODEID_NODEID(type), true);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "";
  UA_Server* server = UA_Server_new();
  UA_ServerConfig* config = UA_Server_getConfig(server);
  UA_Array_delete(config->serverUrls, config->serverUrlsSize, &UA_TYPES[UA_TYPES_STRING]);
  config->serverUrls = UA_String_new();
  *config->serverUrls = UA_STRING_ALLOC("opc.tcp://127.0.0.1:4840");
  config->serverUrlsSize = 1;

  if (scenario == "shapes")
    BuildShapes(server);
  else if (scenario == "cycle")
    BuildCycle(server);
  else if (scenario == "deep")
    BuildDeep(server, argc > 2 ? std::atol(argv[2]) : 10);
  else if (scenario == "wide")
    BuildWide(server, argc > 2 ? std::atol(argv[2]) : 10);
  else if (scenario == "grid" || scenario == "grid-widening")
    BuildGrid(server, argc > 2 ? std::atol(argv[2]) : 10, argc > 3 ? std::atol(argv[3]) : 10,
              scenario == "grid-widening");
  else if (scenario == "tree")
    BuildTree(server, argc > 2 ? std::atol(argv[2]) : 20, argc > 3 ? std::atol(argv[3]) : 20,
              argc > 4 ? std::atol(argv[4]) : 5);
  else if (scenario == "buildinfo")
    BuildBuildInfo(server);
  else if (scenario == "hostile")
    BuildHostile(server);
  else if (scenario == "random") {
    BuildRandom(server, argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1);
    ApplyLimits(server, argc, argv);
  } else if (scenario == "dying")
    BuildDying(server, argc > 2 ? std::atol(argv[2]) : 20);
  else if (scenario == "dying-report")
    BuildDyingInReport(server, argc > 2 ? std::atol(argv[2]) : 4);
  else if (scenario == "locked")
    config->accessControl.allowBrowseNode = DenyObjectsFolder;
  else if (scenario == "hostile-policies")
    BuildHostilePolicies(server);
  else if (scenario == "short-tokens")
    BuildShortTokens(server, argc > 2 ? std::atol(argv[2]) : 1000,
                     argc > 3 ? std::atol(argv[3]) : 100, argc > 4 ? std::atol(argv[4]) : 1000);
  else if (scenario == "short-tokens-long-answer")
    BuildShortTokensLongAnswer(
        server, argc > 2 ? std::atol(argv[2]) : 1000, argc > 3 ? std::atol(argv[3]) : 100000,
        argc > 4 ? std::atol(argv[4]) : 1000, argc > 5 ? std::atol(argv[5]) : 10);
  else {
    std::fprintf(stderr, "unknown scenario '%s'\n", scenario.c_str());
    return 2;
  }

  std::signal(SIGINT, Stop);
  std::signal(SIGTERM, Stop);
  if (UA_Server_run_startup(server) != UA_STATUSCODE_GOOD) return 1;
  while (running) UA_Server_run_iterate(server, true);
  UA_Server_run_shutdown(server);
  UA_Server_delete(server);
  return 0;
}
