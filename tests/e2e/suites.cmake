# The end-to-end suites: the shipped binary driven as a user would, in network
# namespaces of its own, with node-opcua (installed from npm by the first
# test) as the independent peer.
find_program(NODE node REQUIRED)
find_program(NPM npm REQUIRED)
set(E2E_DIR ${CMAKE_CURRENT_LIST_DIR})
set(E2E_SUITES shell server client walk_bounds)
add_test(NAME e2e.install_peer
         COMMAND ${NPM} install --no-audit --no-fund --loglevel=error
         WORKING_DIRECTORY ${E2E_DIR})
set_tests_properties(e2e.install_peer PROPERTIES FIXTURES_SETUP e2e_peer)

# Adds a suite's test; its environment says which program it tests, and any
# further arguments name fixtures it needs besides the peer.
function(add_e2e_suite name suite environment)
  add_test(NAME ${name} COMMAND ${NODE} --test ${E2E_DIR}/${suite}.test.mjs)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}" FIXTURES_REQUIRED "e2e_peer;${ARGN}" TIMEOUT 1800)
endfunction()
