# Run by cpack once the files are staged: the .deb's dependencies, as
# dpkg-shlibdeps finds them for the executable and the stack library. The
# library lies in a folder of the tool's own, found through the executable's
# RUNPATH, so it needs no ldconfig (CPack's own run of dpkg-shlibdeps would
# add one to the maintainer scripts for any library below /usr/lib).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE binaries LIST_DIRECTORIES false RELATIVE "${root}"
     "${root}/usr/bin/*" "${root}/usr/lib/opcua-demo/*")
list(TRANSFORM binaries PREPEND "./")
# The private library has no dependency information of its own, as nothing
# but this package uses it (--ignore-missing-info).
# dpkg-shlibdeps wants a debian/control, and a DEBIAN folder to resolve
# $ORIGIN from; neither is packaged.
file(WRITE "${root}/debian/control" "")
file(MAKE_DIRECTORY "${root}/DEBIAN")
execute_process(COMMAND dpkg-shlibdeps -O --ignore-missing-info -lusr/lib/opcua-demo ${binaries}
                WORKING_DIRECTORY "${root}"
                OUTPUT_VARIABLE depends ERROR_VARIABLE errors RESULT_VARIABLE result
                OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${root}/debian" "${root}/DEBIAN")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "dpkg-shlibdeps failed: ${errors}")
endif()
string(REGEX REPLACE "^.*Depends=" "" depends "${depends}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${depends}")
message(STATUS "opcua-demo.deb depends on: ${depends}")
