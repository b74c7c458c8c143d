# The end-to-end suites: the shipped binary driven as a user would, in network
# namespaces of its own, with node-opcua (installed from npm by the first
# test) as the independent peer.
find_program(NODE node REQUIRED)
find_program(NPM npm REQUIRED)
set(E2E_DIR ${CMAKE_CURRENT_LIST_DIR})
set(E2E_SUITES shell server client walk_bounds hostile_peers hostile_clients paused_reader)
# Under Wine: every suite; what differs there is the console, text, signals
# and sockets, which the walk against misbehaving servers meets too
# (timeouts, lost connections, its line on standard error).
set(E2E_WINE_SUITES shell server client walk_bounds hostile_peers hostile_clients paused_reader)
# node-opcua and the other peers, installed (or copied from an earlier
# install) by the first test.
add_test(NAME e2e.install_peer COMMAND ${E2E_DIR}/install-peer ${NODE} ${NPM})
set_tests_properties(e2e.install_peer PROPERTIES FIXTURES_SETUP e2e_peer TIMEOUT 300)

# Each suite's time limit: its own work on two busy cores, plus an
# allowance for each start-up it must wait for. Starting node-opcua (a
# server, or a client that loads it) takes 4-10 s on a quiet machine and
# 20-60 s on a loaded one; the C++ programs (this one, the fixture server)
# start in under a second there, in seconds when loaded; under Wine each
# namespace's Wine start adds tens of seconds, and each run of the program
# seconds. Each server or peer starts once per suite or group, so these
# counts are small; a suite that reaches its limit ends itself a little
# earlier, naming the scenarios it was in (E2E_TIMEOUT_S, harness.mjs).
set(E2E_NODE_OPCUA_START_S 60)
set(E2E_PROGRAM_START_S 5)
set(E2E_WINE_START_S 20)
set(E2E_WINE_RUN_S 5)
# e2e_limit(<test> WORK <s> [NODE_OPCUA <n>] [PROGRAMS <n>] [WINE_STARTS <n>] [WINE_RUNS <n>])
function(e2e_limit name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "WORK;NODE_OPCUA;PROGRAMS;WINE_STARTS;WINE_RUNS" "")
  foreach(count NODE_OPCUA PROGRAMS WINE_STARTS WINE_RUNS)
    if(NOT DEFINED arg_${count})
      set(arg_${count} 0)
    endif()
  endforeach()
  math(EXPR limit "${arg_WORK} + ${arg_NODE_OPCUA} * ${E2E_NODE_OPCUA_START_S}
                   + ${arg_PROGRAMS} * ${E2E_PROGRAM_START_S} + ${arg_WINE_STARTS} * ${E2E_WINE_START_S}
                   + ${arg_WINE_RUNS} * ${E2E_WINE_RUN_S}")
  set(E2E_TIMEOUT_${name} ${limit} PARENT_SCOPE)
endfunction()
# The counts: programs started (this one, the fixture server), node-opcua
# processes (servers and client peers), and under Wine the namespaces that
# start Wine and the runs of the program there. WORK is what the runs
# themselves take when loaded: the walks bounded by time in walk_bounds
# (up to 120 s for 50,000 pages, twice that under Wine), the 10,000-level
# chain in client, valgrind's 1,000 reads in server.
e2e_limit(e2e.shell WORK 60 PROGRAMS 35)
e2e_limit(e2e.server WORK 240 NODE_OPCUA 5 PROGRAMS 25)
e2e_limit(e2e.client WORK 180 NODE_OPCUA 4 PROGRAMS 60)
e2e_limit(e2e.walk_bounds WORK 300 NODE_OPCUA 1 PROGRAMS 17)
e2e_limit(e2e.hostile_peers WORK 60 NODE_OPCUA 1 PROGRAMS 4)
# The attacks: a slow reader's 27 s, the others' few seconds each, and a
# server of the log's tests' own.
e2e_limit(e2e.hostile_clients WORK 90 NODE_OPCUA 10 PROGRAMS 5)
e2e_limit(e2e.paused_reader WORK 90 PROGRAMS 4)
e2e_limit(package.run WORK 120)
e2e_limit(e2e.wine.shell WORK 60 PROGRAMS 5 WINE_STARTS 10 WINE_RUNS 30)
e2e_limit(e2e.wine.server WORK 60 NODE_OPCUA 4 PROGRAMS 12 WINE_STARTS 8 WINE_RUNS 12)
e2e_limit(e2e.wine.client WORK 180 NODE_OPCUA 4 PROGRAMS 25 WINE_STARTS 10 WINE_RUNS 35)
e2e_limit(e2e.wine.walk_bounds WORK 480 NODE_OPCUA 1 WINE_STARTS 2 WINE_RUNS 17)
e2e_limit(e2e.wine.hostile_peers WORK 60 NODE_OPCUA 1 PROGRAMS 3 WINE_STARTS 2 WINE_RUNS 2)
e2e_limit(e2e.wine.hostile_clients WORK 90 NODE_OPCUA 10 PROGRAMS 1 WINE_STARTS 1 WINE_RUNS 5)
e2e_limit(e2e.wine.paused_reader WORK 240 PROGRAMS 1 WINE_STARTS 1 WINE_RUNS 3)

# The order in which ctest starts the suites: the longest first, so that the
# suites running side by side end close together. Their seconds on a quiet
# machine (ctest's COST; tests without one come after).
set(E2E_SECONDS_e2e.walk_bounds 60)
set(E2E_SECONDS_e2e.client 50)
set(E2E_SECONDS_e2e.server 40)
set(E2E_SECONDS_package.run 20)
set(E2E_SECONDS_e2e.shell 15)
set(E2E_SECONDS_e2e.hostile_peers 12)
set(E2E_SECONDS_e2e.hostile_clients 55)
set(E2E_SECONDS_e2e.paused_reader 25)
set(E2E_SECONDS_package.library_search 3)
set(E2E_SECONDS_e2e.wine.client 85)
set(E2E_SECONDS_e2e.wine.walk_bounds 80)
set(E2E_SECONDS_e2e.wine.shell 50)
set(E2E_SECONDS_e2e.wine.server 25)
set(E2E_SECONDS_e2e.wine.hostile_peers 14)
set(E2E_SECONDS_e2e.wine.hostile_clients 50)
set(E2E_SECONDS_e2e.wine.paused_reader 60)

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
    ENVIRONMENT "${environment};E2E_TIMEOUT_S=${timeout}" FIXTURES_REQUIRED "e2e_peer;${ARGN}" TIMEOUT ${timeout})
  if(DEFINED E2E_SECONDS_${name})
    set_tests_properties(${name} PROPERTIES COST ${E2E_SECONDS_${name}})
  endif()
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
