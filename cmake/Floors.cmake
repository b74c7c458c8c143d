# Each floor's headers are included as "<floor>/<name>.h" from an include
# root of the floor's own in the build tree, which holds nothing but a link
# to the floor's folder. A target thus finds a floor's headers only when it
# links that floor's library: a floor sees its own headers and those of the
# floors below it, never those above or beside it (tests/floors.cmake tries).
# Where no symbolic link can be made (Windows without the right to make one),
# the project root serves instead, and only the link step keeps the floors.
function(opcua_demo_floor_headers target floor)
  set(root ${PROJECT_BINARY_DIR}/floors/${floor})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${floor} ${root}/${floor} RESULT failed SYMBOLIC)
  if(failed)
    message(STATUS "No link to ${floor}/ in the build tree (${failed}): its headers are "
                   "included from the project root, which shows every floor")
    set(root ${PROJECT_SOURCE_DIR})
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
