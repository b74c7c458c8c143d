# Packages of the tool: the executable, the stack library it runs with (in
# lib/opcua-demo/, see Layout.cmake), the README, the manual page, and the
# licences (this project's and open62541's, both MPL-2.0). A .tar.gz and a
# .deb on Linux, a .zip on Windows.
if(WIN32)
  set(OPCUA_DEMO_DOC_DIR .)
else()
  set(OPCUA_DEMO_DOC_DIR share/doc/opcua-demo)
endif()
install(FILES README.md LICENSE DESTINATION ${OPCUA_DEMO_DOC_DIR} COMPONENT opcua-demo)
if(EXISTS "${OPCUA_DEMO_OPEN62541_LICENSE}")
  install(FILES "${OPCUA_DEMO_OPEN62541_LICENSE}" DESTINATION ${OPCUA_DEMO_DOC_DIR}
          RENAME LICENSE-open62541.txt COMPONENT opcua-demo)
else()
  message(WARNING "open62541's licence text was not found at \"${OPCUA_DEMO_OPEN62541_LICENSE}\"; "
                  "the packages lack it. Set OPCUA_DEMO_OPEN62541_LICENSE to its LICENSE file.")
endif()

# Texts compressed as Debian wants them (gzip -9, no name or time stamp).
function(opcua_demo_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND gzip -9nc ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

if(NOT WIN32)
  set(texts ${PROJECT_BINARY_DIR}/packaging)
  file(MAKE_DIRECTORY ${texts})
  opcua_demo_gzip(${PROJECT_SOURCE_DIR}/doc/opcua-demo.1 ${texts}/opcua-demo.1.gz)
  opcua_demo_gzip(${PROJECT_SOURCE_DIR}/packaging/debian/changelog ${texts}/changelog.Debian.gz)
  add_custom_target(packaging_texts ALL DEPENDS ${texts}/opcua-demo.1.gz ${texts}/changelog.Debian.gz)
  install(FILES ${texts}/opcua-demo.1.gz DESTINATION share/man/man1 COMPONENT opcua-demo)
  # Only in the .deb: the Debian changelog and the copyright file, which
  # holds the licences there.
  install(FILES ${texts}/changelog.Debian.gz ${PROJECT_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${OPCUA_DEMO_DOC_DIR} COMPONENT debian EXCLUDE_FROM_ALL)
endif()

set(CPACK_PACKAGE_NAME opcua-demo)
set(CPACK_PACKAGE_VENDOR "opcua-demo")
set(CPACK_PACKAGE_CONTACT "opcua-demo maintainers <maintainers@users.noreply.c-seed-9ee47db5.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console tool exercising the OPC UA stack open62541")
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(OPCUA_DEMO_PACKAGE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${OPCUA_DEMO_PACKAGE_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Only the tool's component (a stack built here also has install rules for
# its headers and CMake package, which the tool does not need); the .deb also
# gets its Debian files (cmake/CPackOptions.cmake).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};opcua-demo;opcua-demo;/")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackOptions.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  set(OPCUA_DEMO_DEB_NAME ${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
One executable, three modes. Without a switch it runs a linkage self-test:
it creates and deletes one server object through the open62541 library and
prints a verdict. With -server it runs an OPC UA server at
opc.tcp://127.0.0.1:4840 with one simulated ADC variable. With -client it
connects to that endpoint, prints the tree of nodes below the Objects folder
and the server's build information.
.
open62541 1.5 ships inside the package, private to the tool.]])
  # Its dependencies come from dpkg-shlibdeps, run by cmake/DebianDepends.cmake
  # rather than by CPack, which would add ldconfig calls for the private
  # library.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianDepends.cmake)
endif()
include(CPack)
