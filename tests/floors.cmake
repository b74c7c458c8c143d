# A floor does not see the headers of the floors above or beside it. With the
# include path that a floor's own sources are compiled with, one header of
# each floor it must not see is included: the compiler must fail to find it.
set(floor_header_stack stack/records.h)
set(floor_header_server server/live_server.h)
set(floor_header_client client/walk.h)
set(floor_header_app app/switches.h)

set(unseen_by_foundation stack server client app)
set(unseen_by_stack server client app)
set(unseen_by_server client app)
set(unseen_by_client server app)

foreach(floor foundation stack server client)
  foreach(unseen IN LISTS unseen_by_${floor})
    set(header ${floor_header_${unseen}})
    set(name floors.${floor}_does_not_see_${unseen})
    add_test(NAME ${name}
             COMMAND ${CMAKE_CXX_COMPILER} -fsyntax-only
                     "-I$<JOIN:$<TARGET_PROPERTY:opcua_demo_${floor},INCLUDE_DIRECTORIES>,;-I>"
                     "-DFLOOR_PROBE_HEADER=\"${header}\""
                     ${CMAKE_CURRENT_SOURCE_DIR}/support/floor_probe.cpp
             COMMAND_EXPAND_LISTS)
    # GCC: "client/walk.h: No such file or directory"; clang: "'client/walk.h' file not found".
    string(REPLACE "." "\\." header_pattern ${header})
    set_tests_properties(${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${header_pattern}(: No such file|' file not found)"
      TIMEOUT 30)
  endforeach()
endforeach()
