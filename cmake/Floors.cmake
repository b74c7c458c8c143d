# Each floor's headers are included as "<floor>/<name>.h" from an include
# root of the floor's own in the build tree, which holds nothing but a link
# to the floor's folder. A target thus finds a floor's headers only when it
# links that floor's library: a floor sees its own headers and those of the
# floors below it, never those above or beside it (tests/floors.cmake tries).
# Where no symbolic link can be made (Windows without the right to make one),
# the project root serves instead, and only the link step keeps the floors.
function(opcua_demo_floor_headers target floor)
  _opcua_demo_linked_include_root(${target} ${PROJECT_BINARY_DIR}/floors/${floor} ${floor})
endfunction()

# The client floor's rooms (client/<room>/) are kept apart the same way: a
# room's headers, included as "client/<room>/<name>.h", are found from an
# include root that holds a link to that room's folder alone, so a room sees
# only its own headers and those of the rooms it links, which lie below it.
function(opcua_demo_room_headers target room)
  _opcua_demo_linked_include_root(${target} ${PROJECT_BINARY_DIR}/rooms/${room} client/${room})
endfunction()

# Gives `target` the include root `root`, which holds one link, `folder`
# (relative to the project root), to that folder of the source tree.
function(_opcua_demo_linked_include_root target root folder)
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} RESULT failed SYMBOLIC)
  if(failed)
    message(STATUS "No link to ${folder}/ in the build tree (${failed}): its headers are "
                   "included from the project root, which shows all of it")
    set(root ${PROJECT_SOURCE_DIR})
  endif()
  target_include_directories(${target} PUBLIC ${root})
endfunction()
