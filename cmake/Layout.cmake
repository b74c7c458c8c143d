# Where the executable and the stack library it runs with lie. The build tree
# is laid out as an installed one: the executable in bin/, open62541 in
# lib/opcua-demo/, a folder of the tool's own, so that no other program loads
# this library and no ldconfig is needed. The executable finds it by its
# RUNPATH $ORIGIN/../lib/opcua-demo, the same in the build tree (it is linked
# with the install RPATH), installed and in the packages: no entry is empty
# or relative, so no library is ever looked up in the working directory.
# On Windows the DLL lies beside the executable in bin/, where Windows looks
# first.
#
# An open62541 found installed (say under /usr/local) is copied into the
# build tree like one built here, rather than named by an absolute RUNPATH:
# the build tree then runs exactly what an install of it would.
set(OPCUA_DEMO_LIBRARY_DIR lib/opcua-demo)
set(stack_library open62541::open62541)

set_target_properties(opcua-demo PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/../${OPCUA_DEMO_LIBRARY_DIR}")
install(TARGETS opcua-demo RUNTIME DESTINATION bin COMPONENT opcua-demo)

if(OPCUA_DEMO_OPEN62541_BUILT)
  set_target_properties(open62541 PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/${OPCUA_DEMO_LIBRARY_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
  install(TARGETS open62541
          RUNTIME DESTINATION bin COMPONENT opcua-demo
          LIBRARY DESTINATION ${OPCUA_DEMO_LIBRARY_DIR} COMPONENT opcua-demo NAMELINK_SKIP
          ARCHIVE DESTINATION lib COMPONENT open62541-sdk)
  return()
endif()

if(WIN32)
  set(library_dir bin)
  add_custom_command(TARGET opcua-demo POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            $<TARGET_FILE:${stack_library}> $<TARGET_FILE_DIR:opcua-demo>)
else()
  set(library_dir ${OPCUA_DEMO_LIBRARY_DIR})
  add_custom_command(TARGET opcua-demo POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/${library_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${stack_library}>
            ${PROJECT_BINARY_DIR}/${library_dir}/$<TARGET_SONAME_FILE_NAME:${stack_library}>)
endif()
install(IMPORTED_RUNTIME_ARTIFACTS ${stack_library}
        RUNTIME DESTINATION bin COMPONENT opcua-demo
        LIBRARY DESTINATION ${library_dir} COMPONENT opcua-demo)
# A stripping install (--strip, and the packages) strips only what was built
# here; the installed library may carry its debugging information.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${library_dir}/$<TARGET_FILE_NAME:${stack_library}>\")
endif()" COMPONENT opcua-demo)
