# Packages of the tool: the executable, the stack library it runs with, the
# README and open62541's licence (its library ships inside). A .tar.gz and a
# .deb on Linux, a .zip on Windows.
if(WIN32)
  set(OPCUA_DEMO_DOC_DIR .)
else()
  set(OPCUA_DEMO_DOC_DIR share/doc/opcua-demo)
endif()
install(FILES README.md DESTINATION ${OPCUA_DEMO_DOC_DIR} COMPONENT opcua-demo)
if(EXISTS "${OPCUA_DEMO_OPEN62541_LICENSE}")
  install(FILES "${OPCUA_DEMO_OPEN62541_LICENSE}" DESTINATION ${OPCUA_DEMO_DOC_DIR}
          RENAME LICENSE-open62541.txt COMPONENT opcua-demo)
else()
  message(WARNING "open62541's licence text was not found; the packages lack it. "
                  "Set OPCUA_DEMO_OPEN62541_LICENSE to its LICENSE file.")
endif()

set(CPACK_PACKAGE_NAME opcua-demo)
set(CPACK_PACKAGE_VENDOR "opcua-demo")
set(CPACK_PACKAGE_CONTACT "opcua-demo maintainers <opcua-demo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Console tool exercising the OPC UA stack open62541")
set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(OPCUA_DEMO_PACKAGE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
set(CPACK_PACKAGE_FILE_NAME ${OPCUA_DEMO_PACKAGE_NAME})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
# Only the tool's component: a stack built here also has install rules for
# its headers and CMake package, which the tool does not need.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};opcua-demo;opcua-demo;/")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION net)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
