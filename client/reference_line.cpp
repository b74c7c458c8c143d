#include "client/reference_line.h"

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

void FormatReferenceLine(std::int32_t depth, const UA_ReferenceDescription& reference,
                         std::string& line) {
  line.assign(depth > 0 ? 2 * static_cast<std::size_t>(depth) : 0, ' ');
  line += '[';
  line += NodeClassName(reference.nodeClass);
  line += "] ";
  const UA_String& name = reference.displayName.text;
  if (name.length == 0 || name.data == nullptr)
    line += "(No Name)";
  else
    AppendTextOf(line, name);
}
