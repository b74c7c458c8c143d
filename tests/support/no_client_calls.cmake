# Fails when the static library LIBRARY refers to a function of the stack's
# client API (UA_Client_...). Run by tests/floors.cmake with -P.
execute_process(COMMAND ${NM} --undefined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[_]*UA_Client_[A-Za-z_]+" calls "${symbols}")
if(calls)
  list(REMOVE_DUPLICATES calls)
  message(FATAL_ERROR "${LIBRARY} calls the client API: ${calls}")
endif()
