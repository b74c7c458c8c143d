# The packages as a user gets them: cpack makes them, then each is unpacked
# into an empty folder and the tool run there (tests/e2e/package.test.mjs).
# On Linux also where the build tree's programs look for libraries
# (tests/e2e/library_search.test.mjs).
# Expects the suites' definitions (e2e/suites.cmake).
function(add_package_tests environment)
  add_test(NAME package.make
           COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
           WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  set_tests_properties(package.make PROPERTIES FIXTURES_SETUP packages)
  if(WIN32)
    set(files ${OPCUA_DEMO_PACKAGE_NAME}.zip)
  else()
    set(files ${OPCUA_DEMO_PACKAGE_NAME}.tar.gz ${OPCUA_DEMO_DEB_NAME}_amd64.deb)
  endif()
  list(TRANSFORM files PREPEND ${CPACK_PACKAGE_DIRECTORY}/)
  list(JOIN files "," files)
  set(package_environment ${environment} OPCUA_DEMO_PACKAGES=${files} OBJDUMP=${CMAKE_OBJDUMP})
  if(NOT EXISTS "${OPCUA_DEMO_OPEN62541_LICENSE}")
    list(APPEND package_environment OPCUA_DEMO_PACKAGE_NO_LICENSE=1)
  endif()
  add_e2e_suite(package.run package "${package_environment}" packages ${ARGN})
  if(WIN32)
    return()
  endif()

  add_library(planted_library SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/planted_library.c)
  add_e2e_suite(package.library_search library_search
    "${environment};OPCUA_DEMO_BUILD_DIR=${PROJECT_BINARY_DIR};PLANTED_LIBRARY=$<TARGET_FILE:planted_library>")
endfunction()
