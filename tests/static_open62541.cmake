# Configures and builds this project against a static build of open62541 (its
# own default), made once from the same source tree and kept in WORK_DIR. The
# configure must pass the static package over for the pinned release, built
# here as a shared library (from SOURCE_DIR, offline), and the tool must run.
#   cmake -DSOURCE_DIR=<open62541 source> -DPROJECT_DIR=<this project>
#         -DWORK_DIR=<folder> [-DSTATIC_PREFIX=<static build>] -P static_open62541.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed:\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

# STATIC_PREFIX: a static build of the same release made beforehand (CI keeps one).
set(static ${WORK_DIR}/static-open62541)
if(STATIC_PREFIX)
  set(static ${STATIC_PREFIX})
endif()
if(NOT EXISTS ${static}/lib/cmake/open62541/open62541Config.cmake)
  message(STATUS "Building a static open62541 into ${static}")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/static-build -DCMAKE_BUILD_TYPE=Release
      -DBUILD_SHARED_LIBS=OFF -DUA_NAMESPACE_ZERO=REDUCED -DUA_ENABLE_ENCRYPTION=OFF
      -DUA_BUILD_EXAMPLES=OFF -DUA_ENABLE_DISCOVERY_MULTICAST=OFF
      -DCMAKE_DISABLE_FIND_PACKAGE_Sphinx=ON -DCMAKE_DISABLE_FIND_PACKAGE_LATEX=ON
      -DCMAKE_INSTALL_PREFIX=${static})
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/static-build -j 2)
  run(${CMAKE_COMMAND} --install ${WORK_DIR}/static-build)
  file(REMOVE_RECURSE ${WORK_DIR}/static-build)
endif()

# The pinned release comes from SOURCE_DIR as if downloaded before: no
# network, and FETCHCONTENT_SOURCE_DIR_OPEN62541 unset (it would skip the
# search for a package altogether).
set(deps ${WORK_DIR}/deps)
if(NOT EXISTS ${deps}/open62541-src)
  file(MAKE_DIRECTORY ${deps})
  file(CREATE_LINK ${SOURCE_DIR} ${deps}/open62541-src SYMBOLIC)
endif()
set(build ${WORK_DIR}/project)
run(${CMAKE_COMMAND} -E env --unset=FETCHCONTENT_SOURCE_DIR_OPEN62541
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

run(${CMAKE_COMMAND} --build ${build} -j 2 --target opcua-demo)
execute_process(COMMAND ${build}/bin/opcua-demo INPUT_FILE /dev/null
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
string(FIND "${output}" "Success! Server structure successfully disposed of." at)
if(NOT result EQUAL 0 OR at EQUAL -1 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "The tool built with the fallback did not pass its self-test (exit ${result}):\n"
                      "${output}\n${errors}")
endif()
message(STATUS "Passed the static package over, and the tool built with the shared release runs")
