# The Windows build's tests: the same end-to-end suites, with the executable
# run by Wine. Its peers (the Linux build of this program, the fixture server
# and the interposer) come from a Linux build directory of this project.
# (OPCUA_DEMO_LINUX_BUILD, see cmake/TestsWanted.cmake.)
include(e2e/suites.cmake)
foreach(suite IN LISTS E2E_WINE_SUITES)
  # Each suite has a Wine prefix of its own, made before the suite starts.
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-${suite})
  add_test(NAME e2e.wine.prefix.${suite} COMMAND ${E2E_DIR}/wine-prefix ${prefix})
  set_tests_properties(e2e.wine.prefix.${suite} PROPERTIES FIXTURES_SETUP wine_${suite} TIMEOUT 300)
  set(environment
    OPCUA_DEMO=${E2E_DIR}/wine-exe.sh
    OPCUA_DEMO_EXE=$<TARGET_FILE:opcua-demo>
    OPCUA_DEMO_WINE=1
    OPCUA_DEMO_LINUX=${OPCUA_DEMO_LINUX_BUILD}/bin/opcua-demo
    STACK_FAULTS_LIB=${OPCUA_DEMO_LINUX_BUILD}/tests/libstack_faults.so
    FIXTURE_SERVER=${OPCUA_DEMO_LINUX_BUILD}/tests/fixture_server
    WINEDEBUG=-all
    WINEPREFIX=${prefix})
  add_e2e_suite(e2e.wine.${suite} ${suite} "${environment}" wine_${suite})
endforeach()

set(prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-package)
add_test(NAME e2e.wine.prefix.package COMMAND ${E2E_DIR}/wine-prefix ${prefix})
set_tests_properties(e2e.wine.prefix.package PROPERTIES FIXTURES_SETUP wine_package TIMEOUT 300)
include(packaging.cmake)
add_package_tests("OPCUA_DEMO=${E2E_DIR}/wine-exe.sh;OPCUA_DEMO_WINE=1;STACK_FAULTS_LIB=${OPCUA_DEMO_LINUX_BUILD}/tests/libstack_faults.so;WINEDEBUG=-all;WINEPREFIX=${prefix}"
                  wine_package)

# The self-test's null-server outcome: the executable beside a stand-in
# libopen62541.dll whose UA_Server_new gives no server.
set(NULL_STACK_DIR ${CMAKE_CURRENT_BINARY_DIR}/null-stack)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/null_stack_dll.c
  COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXECUTABLE=$<TARGET_FILE:opcua-demo>
          -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/null_stack_dll.c
          -P ${CMAKE_CURRENT_SOURCE_DIR}/support/null_stack_dll.cmake
  DEPENDS opcua-demo ${CMAKE_CURRENT_SOURCE_DIR}/support/null_stack_dll.cmake)
add_library(null_stack SHARED ${CMAKE_CURRENT_BINARY_DIR}/null_stack_dll.c)
set_target_properties(null_stack PROPERTIES PREFIX "" OUTPUT_NAME libopen62541
                      RUNTIME_OUTPUT_DIRECTORY ${NULL_STACK_DIR})
target_link_libraries(null_stack PRIVATE opcua_demo_options)
target_link_options(null_stack PRIVATE -static)
add_custom_command(TARGET null_stack POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:opcua-demo> ${NULL_STACK_DIR}/)
set_property(TEST e2e.wine.shell APPEND PROPERTY ENVIRONMENT
             "OPCUA_DEMO_NULL_STACK_EXE=${NULL_STACK_DIR}/opcua-demo.exe")
