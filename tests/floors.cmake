# A floor does not see the headers of the floors above or beside it. With the
# include path that a floor's own sources are compiled with, one header of
# each floor it must not see is included: the compiler must fail to find it.
function(add_unseen_header_test name target header)
  add_test(NAME ${name}
           COMMAND ${CMAKE_CXX_COMPILER} -fsyntax-only
                   "-I$<JOIN:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>,;-I>"
                   "-DFLOOR_PROBE_HEADER=\"${header}\""
                   ${CMAKE_CURRENT_SOURCE_DIR}/support/floor_probe.cpp
           COMMAND_EXPAND_LISTS)
  # GCC: "client/live_client.h: No such file or directory"; clang: "'client/live_client.h' file not found".
  string(REPLACE "." "\\." header_pattern ${header})
  set_tests_properties(${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "${header_pattern}(: No such file|' file not found)"
    TIMEOUT 30)
endfunction()

set(floor_header_stack stack/records.h)
set(floor_header_server server/live_server.h)
set(floor_header_client client/live_client.h)
set(floor_header_app app/switches.h)

set(unseen_by_foundation stack server client app)
set(unseen_by_stack server client app)
set(unseen_by_server client app)
set(unseen_by_client server app)

foreach(floor foundation stack server client)
  foreach(unseen IN LISTS unseen_by_${floor})
    add_unseen_header_test(floors.${floor}_does_not_see_${unseen} opcua_demo_${floor}
                           ${floor_header_${unseen}})
  endforeach()
endforeach()

# The client's rooms the same way: walk over browse over session, nothing
# back. A room does not see the headers of the rooms above it, nor those of
# the client floor's own files.
set(room_header_session client/session/browse_transport.h)
set(room_header_browse client/browse/browse_service.h)
set(room_header_walk client/walk/walk.h)
set(room_header_client client/live_client.h)

set(unseen_by_session browse walk client)
set(unseen_by_browse walk client)
set(unseen_by_walk client)

foreach(room session browse walk)
  foreach(unseen IN LISTS unseen_by_${room})
    add_unseen_header_test(rooms.${room}_does_not_see_${unseen} opcua_demo_client_${room}
                           ${room_header_${unseen}})
  endforeach()
endforeach()

# Only the session room calls the stack's client API: the walk's and the
# browse room's objects refer to no UA_Client_ function.
foreach(room walk browse)
  add_test(NAME rooms.${room}_calls_no_client_api
           COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM}
                   -DLIBRARY=$<TARGET_FILE:opcua_demo_client_${room}>
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/support/no_client_calls.cmake)
  set_tests_properties(rooms.${room}_calls_no_client_api PROPERTIES TIMEOUT 30)
endforeach()
