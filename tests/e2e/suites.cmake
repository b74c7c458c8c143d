# The end-to-end suites: the shipped binary driven as a user would, in network
# namespaces of its own, with node-opcua (installed from npm by the first
# test) as the independent peer.
find_program(NODE node REQUIRED)
find_program(NPM npm REQUIRED)
set(E2E_DIR ${CMAKE_CURRENT_LIST_DIR})
set(E2E_SUITES shell server client walk_bounds hostile_peers)
# Under Wine: every suite; what differs there is the console, text, signals
# and sockets, which the walk against misbehaving servers meets too
# (timeouts, lost connections, its line on standard error).
set(E2E_WINE_SUITES shell server client walk_bounds hostile_peers)
# --engine-strict: a peer package that does not declare this Node.js fails
# the install, naming the package, instead of warning unseen. Builds share
# the folder, and their tests may run at once: one install at a time.
find_program(FLOCK flock REQUIRED)
add_test(NAME e2e.install_peer
         COMMAND ${FLOCK} ${E2E_DIR}/package.json
                 ${NPM} install --engine-strict --no-audit --no-fund --loglevel=error
         WORKING_DIRECTORY ${E2E_DIR})
set_tests_properties(e2e.install_peer PROPERTIES FIXTURES_SETUP e2e_peer TIMEOUT 300)

# Each suite's timeout: about three times the longest it took on two busy
# cores, two suites at a time (Linux on Node.js 18 and 20 and under the
# sanitizers: shell 16-28 s, server 35-125 s, client 98-241 s, hostile_peers
# 41 s; under Wine: shell 217 s, server 119 s, client 252 s, walk_bounds
# 137-210 s, hostile_peers 33 s; the packages 1-12 s), so that a hung suite
# ends in minutes; a peer that cannot start fails its test at once.
set(E2E_TIMEOUT_e2e.shell 90)
set(E2E_TIMEOUT_e2e.server 360)
set(E2E_TIMEOUT_e2e.client 720)
set(E2E_TIMEOUT_e2e.hostile_peers 180)
set(E2E_TIMEOUT_package.run 120)
set(E2E_TIMEOUT_e2e.wine.shell 600)
set(E2E_TIMEOUT_e2e.wine.server 360)
set(E2E_TIMEOUT_e2e.wine.client 720)
set(E2E_TIMEOUT_e2e.wine.walk_bounds 600)
set(E2E_TIMEOUT_e2e.wine.hostile_peers 180)

# Adds a suite's test; its environment says which program it tests, and any
# further arguments name fixtures it needs besides the peer. The environment
# is also written to <build>/e2e-env/<name>.env, for tests/e2e/run-test.
function(add_e2e_suite name suite environment)
  add_test(NAME ${name} COMMAND ${NODE} --test ${E2E_DIR}/${suite}.test.mjs)
  set(timeout 600)
  if(DEFINED E2E_TIMEOUT_${name})
    set(timeout ${E2E_TIMEOUT_${name}})
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}" FIXTURES_REQUIRED "e2e_peer;${ARGN}" TIMEOUT ${timeout})
  # Written at the end of the directory, when later additions to the
  # environment are in.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL _e2e_write_environment [[${name}]] [[${E2E_DIR}/${suite}.test.mjs]])")
endfunction()

function(_e2e_write_environment name file)
  get_test_property(${name} ENVIRONMENT environment)
  list(PREPEND environment E2E_NODE=${NODE} E2E_NPM=${NPM} E2E_SUITE_FILE=${file})
  list(JOIN environment "\n" content)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(config "")
  if(multi_config)
    set(config "-$<CONFIG>")
  endif()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/e2e-env/${name}${config}.env CONTENT "${content}\n")
endfunction()
