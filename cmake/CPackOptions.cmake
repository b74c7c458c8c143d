# Read by cpack for each generator: the .deb also takes the Debian changelog
# and copyright file (the install component "debian").
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build} opcua-demo debian /)
endif()
