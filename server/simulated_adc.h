// The simulated analog input ADC_Channel_0: a variable whose value the stack
// fetches from ReadSimulatedAdc on every read.
#pragma once

#include <open62541/server.h>

void AddSimulatedAdcNode(UA_Server* server);

UA_StatusCode ReadSimulatedAdc(UA_Server* server, const UA_NodeId* sessionId, void* sessionContext,
                               const UA_NodeId* nodeId, void* nodeContext,
                               UA_Boolean includeSourceTimeStamp, const UA_NumericRange* range,
                               UA_DataValue* value) noexcept;

// The generator behind the values: one step of the 32-bit linear congruential
// recurrence, and the value in [0, 100) that a state gives.
UA_UInt32 NextAdcState(UA_UInt32 state);
UA_Double AdcValueOf(UA_UInt32 state);
