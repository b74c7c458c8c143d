# open62541, the OPC UA stack: an installed package (1.5 or newer, a shared
# library) when find_package finds one, otherwise release v1.5.7 built here as
# a shared library with only what the tool uses. Offline, the release comes
# from OPCUA_DEMO_OPEN62541_SOURCE: a source tree or the release archive
# (open62541-1.5.7.tar.gz), also taken from the environment variable of that
# name. The standard FetchContent variables steer it too:
# FETCHCONTENT_TRY_FIND_PACKAGE_MODE=NEVER always builds it,
# FETCHCONTENT_SOURCE_DIR_OPEN62541=<dir> builds it from a local source tree
# (also taken from the environment variable of that name).
include(FetchContent)

if(NOT DEFINED FETCHCONTENT_SOURCE_DIR_OPEN62541 AND DEFINED ENV{FETCHCONTENT_SOURCE_DIR_OPEN62541})
  set(FETCHCONTENT_SOURCE_DIR_OPEN62541 "$ENV{FETCHCONTENT_SOURCE_DIR_OPEN62541}" CACHE PATH
      "open62541 source tree to build instead of downloading it")
endif()

if(NOT DEFINED OPCUA_DEMO_OPEN62541_SOURCE AND NOT "$ENV{OPCUA_DEMO_OPEN62541_SOURCE}" STREQUAL "")
  get_filename_component(given "$ENV{OPCUA_DEMO_OPEN62541_SOURCE}" ABSOLUTE BASE_DIR "$ENV{PWD}")
  set(OPCUA_DEMO_OPEN62541_SOURCE "${given}" CACHE PATH
      "open62541 v1.5.7 to build instead of downloading it: a source tree or its release archive (.tar.gz)")
endif()
set(OPCUA_DEMO_OPEN62541_SOURCE "" CACHE PATH
    "open62541 v1.5.7 to build instead of downloading it: a source tree or its release archive (.tar.gz)")
if(OPCUA_DEMO_OPEN62541_SOURCE)
  set(given "${OPCUA_DEMO_OPEN62541_SOURCE}")
  if(IS_DIRECTORY "${given}")
    set(tree "${given}")
  elseif(EXISTS "${given}")
    # An archive, unpacked once into the build tree (again when it changes).
    set(unpacked "${FETCHCONTENT_BASE_DIR}/open62541-archive")
    file(SHA256 "${given}" hash)
    set(stamp "")
    if(EXISTS "${unpacked}/unpacked-from")
      file(READ "${unpacked}/unpacked-from" stamp)
    endif()
    if(NOT stamp STREQUAL "${hash}")
      message(STATUS "open62541: unpacking ${given}")
      file(REMOVE_RECURSE "${unpacked}")
      file(ARCHIVE_EXTRACT INPUT "${given}" DESTINATION "${unpacked}/tree")
      file(WRITE "${unpacked}/unpacked-from" "${hash}")
    endif()
    # A release archive holds one folder, open62541-<version>/.
    file(GLOB tree LIST_DIRECTORIES true "${unpacked}/tree/*")
    if(EXISTS "${unpacked}/tree/CMakeLists.txt")
      set(tree "${unpacked}/tree")
    endif()
  else()
    message(FATAL_ERROR " OPCUA_DEMO_OPEN62541_SOURCE=${given}: no such folder or file. It names "
                        "open62541 v1.5.7 as a source tree or as its release archive (.tar.gz).")
  endif()
  list(LENGTH tree folders)
  if(NOT folders EQUAL 1 OR NOT EXISTS "${tree}/CMakeLists.txt")
    message(FATAL_ERROR " OPCUA_DEMO_OPEN62541_SOURCE=${given} holds no open62541 source tree (no "
                        "CMakeLists.txt at its top, or in the one folder of an archive). It names "
                        "open62541 v1.5.7 as a source tree or as its release archive (.tar.gz).")
  endif()
  set(FETCHCONTENT_SOURCE_DIR_OPEN62541 "${tree}")
endif()

# The tool needs open62541 as a shared library: it ships the library beside
# itself and finds the stack among its loaded modules. An installed static
# build (open62541's own default) is passed over for the pinned release.
if(NOT FETCHCONTENT_SOURCE_DIR_OPEN62541 AND NOT FETCHCONTENT_TRY_FIND_PACKAGE_MODE STREQUAL "NEVER")
  unset(OPCUA_DEMO_INSTALLED_OPEN62541_TYPE)
  add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/open62541-probe ${CMAKE_BINARY_DIR}/open62541-probe)
  if(OPCUA_DEMO_INSTALLED_OPEN62541_TYPE AND NOT OPCUA_DEMO_INSTALLED_OPEN62541_TYPE STREQUAL "SHARED_LIBRARY")
    message(STATUS "open62541: the package in ${open62541_DIR} is a static library, "
                   "and the tool needs a shared one; building release v1.5.7 as a shared library "
                   "instead (to use an installed open62541, install a shared build of it: "
                   "-DBUILD_SHARED_LIBS=ON)")
    set(FETCHCONTENT_TRY_FIND_PACKAGE_MODE NEVER)
  endif()
endif()

set(OPEN62541_REPOSITORY https://github.com/open62541/open62541.git)

# Without network, git's clone fails after its retries in words that do not
# say what to do; asking the server first fails at once, naming the way out.
if(NOT FETCHCONTENT_SOURCE_DIR_OPEN62541 AND NOT FETCHCONTENT_FULLY_DISCONNECTED
   AND NOT OPCUA_DEMO_INSTALLED_OPEN62541_TYPE STREQUAL "SHARED_LIBRARY"
   AND NOT EXISTS "${FETCHCONTENT_BASE_DIR}/open62541-src/CMakeLists.txt")
  string(CONCAT way_out
    "give open62541 v1.5.7 as a source tree or as its release archive (open62541-1.5.7.tar.gz):\n"
    "   for ./run-tests, in the environment: OPCUA_DEMO_OPEN62541_SOURCE=<folder or .tar.gz> ./run-tests\n"
    "   for cmake, on the first command:     -DOPCUA_DEMO_OPEN62541_SOURCE=<folder or .tar.gz>\n"
    " Or install open62541 1.5 as a shared library.")
  find_package(Git QUIET)
  if(NOT GIT_EXECUTABLE)
    message(FATAL_ERROR " open62541 is to be downloaded, and git is not installed: install git, or "
                        "${way_out}")
  endif()
  set(ENV{GIT_TERMINAL_PROMPT} 0)
  execute_process(COMMAND ${GIT_EXECUTABLE} ls-remote --exit-code ${OPEN62541_REPOSITORY}
                          refs/tags/v1.5.7
                  RESULT_VARIABLE unreachable OUTPUT_QUIET ERROR_QUIET TIMEOUT 60)
  if(unreachable)
    message(FATAL_ERROR " open62541 could not be downloaded from ${OPEN62541_REPOSITORY}: "
                        "${way_out}")
  endif()
endif()

FetchContent_Declare(open62541
  GIT_REPOSITORY ${OPEN62541_REPOSITORY}
  GIT_TAG d1173ccc31560ffc60c29e24ce8adb19f8c3c686 # v1.5.7
  GIT_SUBMODULES ""
  SYSTEM
  FIND_PACKAGE_ARGS 1.5 CONFIG)

# The stack's own options, for the case that it is built here. The defaults
# need none of its submodules (no mDNS, reduced namespace zero).
set(BUILD_SHARED_LIBS ON)
set(UA_BUILD_EXAMPLES OFF CACHE BOOL "Build example servers and clients")
set(UA_BUILD_UNIT_TESTS OFF CACHE BOOL "Build the unit tests")
set(UA_BUILD_TOOLS OFF CACHE BOOL "Build OPC UA shell tools")
set(UA_ENABLE_ENCRYPTION OFF CACHE STRING "Encryption support")
set(UA_NAMESPACE_ZERO REDUCED CACHE STRING "Completeness of the generated namespace zero")
set(UA_ENABLE_DISCOVERY_MULTICAST OFF CACHE STRING "Enable mDNS discovery support")
# The client gives the stack a heap for its many small blocks
# (stack/pooled_blocks.h); not on Windows, whose DLL keeps the switch out of
# the program's reach, nor under the sanitizers, which are to see every
# block.
if(NOT WIN32 AND NOT OPCUA_DEMO_SANITIZE)
  set(UA_ENABLE_MALLOC_SINGLETON ON CACHE BOOL "Switchable malloc")
endif()
# Its install rules (headers, CMake package, tools) are for developers; the
# tool's own install and packages take only the library (see below).
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME open62541-sdk)
# It appends its compiler flags to the cached CMAKE_C_FLAGS. This project's
# C sources get the flags without them (what it added last time is
# remembered, so that a CMAKE_C_FLAGS given later still counts).
set(c_flags "${CMAKE_C_FLAGS}")
if(OPCUA_DEMO_OPEN62541_C_FLAGS)
  string(REPLACE "${OPCUA_DEMO_OPEN62541_C_FLAGS}" "" c_flags "${c_flags}")
endif()

# Its documentation is not built; without this it looks for Sphinx and LaTeX
# and reports each as missing.
set(CMAKE_DISABLE_FIND_PACKAGE_Sphinx ON)
set(CMAKE_DISABLE_FIND_PACKAGE_LATEX ON)

FetchContent_MakeAvailable(open62541)

unset(CMAKE_DISABLE_FIND_PACKAGE_Sphinx)
unset(CMAKE_DISABLE_FIND_PACKAGE_LATEX)
unset(FETCHCONTENT_TRY_FIND_PACKAGE_MODE)
unset(BUILD_SHARED_LIBS)
unset(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME)
string(LENGTH "${c_flags}" length)
string(SUBSTRING "${CMAKE_C_FLAGS}" ${length} -1 added)
set(OPCUA_DEMO_OPEN62541_C_FLAGS "${added}" CACHE INTERNAL "C flags that open62541 added")
set(CMAKE_C_FLAGS "${c_flags}")

get_target_property(type open62541::open62541 TYPE)
if(NOT type STREQUAL "SHARED_LIBRARY")
  message(FATAL_ERROR "open62541 in ${open62541_DIR} is a static library, and the tool needs a "
                      "shared one. Install a shared build of open62541 (-DBUILD_SHARED_LIBS=ON), or "
                      "build the pinned release here with -DFETCHCONTENT_TRY_FIND_PACKAGE_MODE=NEVER.")
endif()

if(DEFINED open62541_SOURCE_DIR AND TARGET open62541)
  set(OPCUA_DEMO_OPEN62541_BUILT ON)
  message(STATUS "open62541: built from ${open62541_SOURCE_DIR}")
  if(MINGW)
    # Like the executable, the DLL depends on nothing but system DLLs.
    target_link_options(open62541 PRIVATE -static)
  endif()
  if(UA_ENABLE_MALLOC_SINGLETON)
    # The switch is read at every block the stack makes or frees; the library
    # is loaded with the program, so its thread-local variables may take the
    # cheapest model rather than a call each time.
    foreach(target open62541-object open62541-plugins)
      if(TARGET ${target})
        target_compile_options(${target} PRIVATE -ftls-model=initial-exec)
      endif()
    endforeach()
  endif()
  if(OPCUA_DEMO_SANITIZE)
    # AddressSanitizer in the stack too, so that its reads and writes of this
    # program's memory are checked; not UndefinedBehaviorSanitizer, whose
    # findings inside the stack would not be this program's faults.
    foreach(target open62541-object open62541-plugins open62541)
      if(TARGET ${target})
        target_compile_options(${target} PRIVATE -fsanitize=address -fno-omit-frame-pointer)
      endif()
    endforeach()
    target_link_options(open62541 PRIVATE -fsanitize=address)
  endif()
  set(OPEN62541_LICENSE_DEFAULT "${open62541_SOURCE_DIR}/LICENSE")
else()
  set(OPCUA_DEMO_OPEN62541_BUILT OFF)
  message(STATUS "open62541: the installed package in ${open62541_DIR}")
  # open62541 installs no licence text; its LICENSE is the plain MPL-2.0
  # text, as is this project's.
  set(OPEN62541_LICENSE_DEFAULT "${PROJECT_SOURCE_DIR}/LICENSE")
  if(EXISTS "${open62541_DIR}/../../../share/doc/open62541/LICENSE")
    set(OPEN62541_LICENSE_DEFAULT "${open62541_DIR}/../../../share/doc/open62541/LICENSE")
  endif()
endif()
set(OPCUA_DEMO_OPEN62541_LICENSE "" CACHE FILEPATH
    "open62541's licence text, shipped with the library in the packages")
if(NOT OPCUA_DEMO_OPEN62541_LICENSE)
  set_property(CACHE OPCUA_DEMO_OPEN62541_LICENSE PROPERTY VALUE "${OPEN62541_LICENSE_DEFAULT}")
endif()
