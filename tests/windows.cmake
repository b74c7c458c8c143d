# The Windows build's tests: the same end-to-end suites, with the executable
# run by Wine. Its peers (the Linux build of this program, the fixture server
# and the interposer) come from a Linux build directory of this project.
set(OPCUA_DEMO_LINUX_BUILD "" CACHE PATH
    "Linux build directory of this project, whose programs serve as the Windows tests' peers")
if(NOT EXISTS "${OPCUA_DEMO_LINUX_BUILD}/opcua-demo")
  message(FATAL_ERROR "The Windows tests need a Linux build of this project: set OPCUA_DEMO_LINUX_BUILD "
                      "to its build directory (or configure with -DOPCUA_DEMO_TESTS=OFF).")
endif()
find_program(WINE_PROGRAM wine REQUIRED)
find_program(NODE node REQUIRED)
find_program(NPM npm REQUIRED)

set(E2E_DIR ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
add_test(NAME e2e.install_peer
         COMMAND ${NPM} install --no-audit --no-fund --loglevel=error
         WORKING_DIRECTORY ${E2E_DIR})
set_tests_properties(e2e.install_peer PROPERTIES FIXTURES_SETUP e2e_peer)

foreach(suite shell server client)
  add_test(NAME e2e.wine.${suite}
           COMMAND ${NODE} --test --test-reporter=spec ${E2E_DIR}/${suite}.test.mjs)
  set_tests_properties(e2e.wine.${suite} PROPERTIES
    ENVIRONMENT "OPCUA_DEMO=${E2E_DIR}/wine-exe.sh;OPCUA_DEMO_EXE=$<TARGET_FILE:opcua-demo>;OPCUA_DEMO_WINE=1;OPCUA_DEMO_LINUX=${OPCUA_DEMO_LINUX_BUILD}/opcua-demo;STACK_FAULTS_LIB=${OPCUA_DEMO_LINUX_BUILD}/tests/libstack_faults.so;FIXTURE_SERVER=${OPCUA_DEMO_LINUX_BUILD}/tests/fixture_server;WINEDEBUG=-all;WINEPREFIX=${CMAKE_CURRENT_BINARY_DIR}/wine-${suite}"
    FIXTURES_REQUIRED e2e_peer TIMEOUT 1800)
endforeach()
