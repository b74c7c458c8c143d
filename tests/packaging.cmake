# The packages as a user gets them: cpack makes them, then each is unpacked
# into an empty folder and the tool run there (tests/e2e/package.test.mjs).
# Expects the suites' definitions (e2e/suites.cmake).
function(add_package_tests environment)
  add_test(NAME package.make
           COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(package.make PROPERTIES FIXTURES_SETUP packages)
  if(WIN32)
    set(files ${OPCUA_DEMO_PACKAGE_NAME}.zip)
  else()
    set(files ${OPCUA_DEMO_PACKAGE_NAME}.tar.gz
              ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_amd64.deb)
  endif()
  list(TRANSFORM files PREPEND ${CPACK_PACKAGE_DIRECTORY}/)
  list(JOIN files "," files)
  list(APPEND environment OPCUA_DEMO_PACKAGES=${files} OBJDUMP=${CMAKE_OBJDUMP})
  if(NOT EXISTS "${OPCUA_DEMO_OPEN62541_LICENSE}")
    list(APPEND environment OPCUA_DEMO_PACKAGE_NO_LICENSE=1)
  endif()
  add_e2e_suite(package.run package "${environment}" packages ${ARGN})
endfunction()
