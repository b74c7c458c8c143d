#include "client/reference_line.h"

#include <algorithm>
#include <cstddef>

#include "stack/text.h"

std::string_view NodeClassName(UA_NodeClass nodeClass) {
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

// The indent goes in as runs of eight spaces, the last of which may pass
// where the name begins: the name is written over it.
std::string_view FormatReferenceLine(std::int32_t depth, const UA_ReferenceDescription& reference,
                                     std::string& storage) {
  constexpr std::string_view kNoName = "(No Name)";
  constexpr std::string_view kSpaces = "        ";
  const std::size_t indent = depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0;
  const std::string_view nodeClass = NodeClassName(reference.nodeClass);
  const std::size_t head = indent + nodeClass.size() + 3;
  if (storage.size() < head + kNoName.size() + kSpaces.size())
    storage.resize(head + kNoName.size() + kSpaces.size());
  char* out = storage.data();
  for (std::size_t i = 0; i < indent; i += kSpaces.size())
    std::copy_n(kSpaces.data(), kSpaces.size(), out + i);
  out += indent;
  *out++ = '[';
  out = std::copy(nodeClass.begin(), nodeClass.end(), out);
  *out++ = ']';
  *out++ = ' ';
  const UA_String& name = reference.displayName.text;
  if (name.length == 0 || name.data == nullptr) {
    std::copy(kNoName.begin(), kNoName.end(), out);
    return {storage.data(), head + kNoName.size()};
  }
  // The name may grow the storage: its data is taken after.
  const std::size_t end = PutTextOf(storage, head, name);
  return {storage.data(), end};
}
