# Which open62541 the configure takes, in seconds: this project is configured
# (tests off, nothing built) against stand-ins of what a machine may hold,
# an installed package laid out as open62541 installs its own (static or
# shared), a source tree of the pinned release and its release archive, and
# each configure's output is checked. A static package must be passed over
# for the pinned release, built here as a shared library; a shared one is
# used; a source given, as a tree or an archive, is built; with none of them
# and no way to download, the configure names each way to give the source.
#   cmake -DPROJECT_DIR=<this project> -DWORK_DIR=<folder> [-DGENERATOR=<name>]
#         -P open62541_choice.cmake
# (CI also builds against a real static build: tests/static_open62541.cmake.)

# An installed package of the given library type.
function(write_package prefix type)
  set(dir ${prefix}/lib/cmake/open62541)
  if(type STREQUAL "STATIC")
    set(location "${prefix}/lib/libopen62541.a")
  else()
    set(location "${prefix}/lib/libopen62541.so.1.5.7")
  endif()
  file(WRITE ${location} "")
  file(MAKE_DIRECTORY ${prefix}/include)
  file(WRITE ${dir}/open62541ConfigVersion.cmake [[
set(PACKAGE_VERSION 1.5.7)
set(PACKAGE_VERSION_COMPATIBLE TRUE)
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
endif()
]])
  file(WRITE ${dir}/open62541Config.cmake [[
include("${CMAKE_CURRENT_LIST_DIR}/open62541Targets.cmake")
]])
  file(WRITE ${dir}/open62541Targets.cmake "
add_library(open62541::open62541 ${type} IMPORTED)
set_target_properties(open62541::open62541 PROPERTIES
  IMPORTED_LOCATION \"${location}\" IMPORTED_SONAME libopen62541.so.1.5
  INTERFACE_INCLUDE_DIRECTORIES \"${prefix}/include\")
")
endfunction()

# The pinned release's source: a shared library target with
# open62541::open62541 as its alias, and its licence.
function(write_release source)
  file(WRITE ${source}/CMakeLists.txt [[
project(open62541 VERSION 1.5.7 LANGUAGES C)
add_library(open62541 SHARED stand_in.c)
add_library(open62541::open62541 ALIAS open62541)
]])
  file(WRITE ${source}/stand_in.c "int UA_stand_in;\n")
  file(WRITE ${source}/LICENSE "stand-in\n")
endfunction()

set(work ${WORK_DIR})
file(REMOVE_RECURSE ${work})
write_package(${work}/static-package STATIC)
write_package(${work}/shared-package SHARED)
# As FetchContent leaves a download: <base>/open62541-src.
write_release(${work}/downloaded/open62541-src)
write_release(${work}/source/open62541-1.5.7)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar czf ${work}/open62541-1.5.7.tar.gz open62541-1.5.7
                WORKING_DIRECTORY ${work}/source)
file(MAKE_DIRECTORY ${work}/empty)
# A git that fails as it does offline.
file(WRITE ${work}/offline-git "#!/bin/sh\necho 'fatal: unable to access' >&2\nexit 128\n")
file(CHMOD ${work}/offline-git PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(generator)
if(GENERATOR)
  set(generator -G ${GENERATOR})
endif()

# check(<name> PASSES|FAILS [ENV <var=value>...] [ARGS <cmake argument>...]
#       EXPECT <text in the configure output>...)
function(check name outcome)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ENV;ARGS;EXPECT")
  set(build ${work}/${name})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=FETCHCONTENT_SOURCE_DIR_OPEN62541
            --unset=OPCUA_DEMO_OPEN62541_SOURCE ${arg_ENV}
            ${CMAKE_COMMAND} -S ${PROJECT_DIR} -B ${build} ${generator} -DOPCUA_DEMO_TESTS=OFF
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${arg_ARGS}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  # CMake breaks the lines of an error message.
  string(REGEX REPLACE "[ \n]+" " " flat "${output}")
  if(outcome STREQUAL "PASSES" AND NOT result EQUAL 0)
    message(SEND_ERROR "${name}: the configure failed:\n${output}")
  elseif(outcome STREQUAL "FAILS" AND result EQUAL 0)
    message(SEND_ERROR "${name}: the configure passed:\n${output}")
  endif()
  foreach(expected IN LISTS arg_EXPECT)
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      message(SEND_ERROR "${name}: the configure output lacks \"${expected}\":\n${output}")
    endif()
  endforeach()
  message(STATUS "${name}: as expected")
endfunction()

# The way a machine without the stack and without network is given the source.
set(ways "OPCUA_DEMO_OPEN62541_SOURCE=<folder or .tar.gz> ./run-tests"
         "-DOPCUA_DEMO_OPEN62541_SOURCE=<folder or .tar.gz>")
set(offline -DFETCHCONTENT_FULLY_DISCONNECTED=ON -DFETCHCONTENT_BASE_DIR=${work}/downloaded)

check(static-package PASSES ARGS -DCMAKE_PREFIX_PATH=${work}/static-package ${offline}
      EXPECT "open62541: the package in ${work}/static-package/lib/cmake/open62541 is a static library"
             "building release v1.5.7 as a shared library instead"
             "open62541: built from ${work}/downloaded/open62541-src")
check(shared-package PASSES ARGS -DCMAKE_PREFIX_PATH=${work}/shared-package ${offline}
      EXPECT "open62541: the installed package in ${work}/shared-package/lib/cmake/open62541")
check(source-tree PASSES
      ARGS -DCMAKE_PREFIX_PATH=${work}/shared-package
           -DOPCUA_DEMO_OPEN62541_SOURCE=${work}/source/open62541-1.5.7
      EXPECT "open62541: built from ${work}/source/open62541-1.5.7")
check(archive-from-environment PASSES
      ENV OPCUA_DEMO_OPEN62541_SOURCE=${work}/open62541-1.5.7.tar.gz
      EXPECT "open62541: unpacking ${work}/open62541-1.5.7.tar.gz"
             "open62541: built from ${work}/archive-from-environment/_deps/open62541-archive/tree/open62541-1.5.7")
check(unreachable FAILS ARGS -DGIT_EXECUTABLE=${work}/offline-git -DCMAKE_DISABLE_FIND_PACKAGE_open62541=ON
      EXPECT "open62541 could not be downloaded" ${ways})
check(no-such-source FAILS ARGS -DOPCUA_DEMO_OPEN62541_SOURCE=${work}/open62541-1.5.6.tar.gz
      EXPECT "${work}/open62541-1.5.6.tar.gz: no such folder or file" ".tar.gz")
check(folder-without-source FAILS ARGS -DOPCUA_DEMO_OPEN62541_SOURCE=${work}/empty
      EXPECT "${work}/empty holds no open62541 source tree")
