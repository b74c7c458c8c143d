# The packages as a user gets them: cpack makes them, then each is unpacked
# into an empty folder and the tool run there (tests/e2e/package.test.mjs).
# On Linux also where the build tree's programs look for libraries
# (tests/e2e/library_search.test.mjs), and the build against a static
# open62541 (tests/static_open62541.cmake).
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

  # The configure logic it tests is the same in every build: the sanitizer
  # build leaves it to the plain one.
  if(OPCUA_DEMO_SANITIZE)
    return()
  endif()
  # Builds open62541 twice the first time (static, then the shared fallback),
  # about two minutes on two cores; later runs re-use both.
  set(OPCUA_DEMO_STATIC_OPEN62541 "" CACHE PATH
      "A static build of open62541 for package.static_open62541 (made by the test when empty)")
  set(OPCUA_DEMO_OPEN62541_SOURCE "" CACHE PATH
      "open62541 source tree for package.static_open62541, when the stack is not built from one")
  if(FETCHCONTENT_SOURCE_DIR_OPEN62541)
    set(source ${FETCHCONTENT_SOURCE_DIR_OPEN62541})
  elseif(OPCUA_DEMO_OPEN62541_BUILT)
    set(source ${open62541_SOURCE_DIR})
  else()
    set(source "${OPCUA_DEMO_OPEN62541_SOURCE}")
  endif()
  add_test(NAME package.static_open62541
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${source} -DPROJECT_DIR=${PROJECT_SOURCE_DIR}
                   -DWORK_DIR=${PROJECT_BINARY_DIR}/static-open62541-test
                   -DSTATIC_PREFIX=${OPCUA_DEMO_STATIC_OPEN62541}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/static_open62541.cmake)
  # Started first: it compiles, while the suites beside it mostly wait.
  set_tests_properties(package.static_open62541 PROPERTIES TIMEOUT 1800 COST 100)
  if(NOT EXISTS ${source}/CMakeLists.txt)
    set_tests_properties(package.static_open62541 PROPERTIES DISABLED ON)
    message(STATUS "Tests: package.static_open62541 needs open62541's source tree "
                   "(FETCHCONTENT_SOURCE_DIR_OPEN62541 or OPCUA_DEMO_OPEN62541_SOURCE)")
  endif()
endfunction()
