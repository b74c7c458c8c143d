// The simulated analog input ADC_Channel_0: a variable whose value the stack
// fetches from ReadSimulatedAdc on every read.
#pragma once

#include <open62541/server.h>

void AddSimulatedAdcNode(UA_Server* server);

UA_StatusCode ReadSimulatedAdc(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                               const UA_NodeId* nodeId, void* nodeContext,
                               UA_Boolean includeSourceTimeStamp, const UA_NumericRange* range,
                               UA_DataValue* value) noexcept;

// Exposed for tests: the generator behind the values started afresh, as in a
// new process, and the value in [0, 100) that a generator state gives.
void RestartAdcGeneratorForTest();
UA_Double AdcValueOf(UA_UInt32 state);
