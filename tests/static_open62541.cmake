# Configures and builds this project against a real static build of
# open62541 (its own default, installed in STATIC_PREFIX, e.g. by
# .ci/open62541 static). The configure must pass the static package over for
# the pinned release, built here as a shared library (from SOURCE_DIR,
# offline), and the tool must run. CI runs it: beyond the stand-ins of
# tests/open62541_package.cmake it shows that open62541's own installed
# package (its targets, the cache entries and macros its config file sets)
# is recognised and leaves the fallback unharmed, and that the pinned release
# built inside this project makes a tool that runs (CI's other builds use
# installed stacks).
#   cmake -DSOURCE_DIR=<open62541 source> -DSTATIC_PREFIX=<static build>
#         -DPROJECT_DIR=<this project> -DWORK_DIR=<folder> -P static_open62541.cmake
if(NOT EXISTS ${STATIC_PREFIX}/lib/cmake/open62541/open62541Config.cmake
   OR NOT EXISTS ${SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "Give -DSTATIC_PREFIX=<a static open62541 install> and -DSOURCE_DIR=<its source>")
endif()
set(static ${STATIC_PREFIX})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# The pinned release comes from SOURCE_DIR as if downloaded before: no
# network, and FETCHCONTENT_SOURCE_DIR_OPEN62541 unset (it would skip the
# search for a package altogether).
set(deps ${WORK_DIR}/deps)
if(NOT EXISTS ${deps}/open62541-src)
  file(MAKE_DIRECTORY ${deps})
  file(CREATE_LINK ${SOURCE_DIR} ${deps}/open62541-src SYMBOLIC)
endif()
set(build ${WORK_DIR}/project)
run(${CMAKE_COMMAND} -E env --unset=FETCHCONTENT_SOURCE_DIR_OPEN62541 --unset=OPCUA_DEMO_OPEN62541_SOURCE
    ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build} -DCMAKE_BUILD_TYPE=Release -DOPCUA_DEMO_TESTS=OFF
    -DCMAKE_PREFIX_PATH=${static} -DFETCHCONTENT_FULLY_DISCONNECTED=ON -DFETCHCONTENT_BASE_DIR=${deps})
foreach(expected "open62541: the package in ${static}/lib/cmake/open62541 is a static library"
                 "building release v1.5.7 as a shared library instead"
                 "open62541: built from ${deps}/open62541-src")
  string(FIND "${output}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The configure output lacks \"${expected}\":\n${output}")
  endif()
endforeach()

run(${CMAKE_COMMAND} --build ${build} --target opcua-demo)
execute_process(COMMAND ${build}/bin/opcua-demo INPUT_FILE /dev/null
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" "Success! Server structure successfully disposed of." at)
if(NOT result EQUAL 0 OR at EQUAL -1 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "The tool built with the fallback did not pass its self-test (exit ${result}):\n"
                      "${output}\n${errors}")
endif()
message(STATUS "Passed the static package over, and the tool built with the shared release runs")
