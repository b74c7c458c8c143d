#!/usr/bin/env bash
# tools/check-test-needs on stand-ins of the systems it tells apart: stub
# programs first on PATH (id, unshare, systemd-detect-virt, git), a stand-in
# for /proc, and the open62541 source as a newcomer may give it. Each case
# checks what the output names and what it must not name. Then ./run-tests'
# last line, with cmake and ctest stubbed: of the form its header gives, the
# tests counted from ctest's report, a failed step named.
#   tests/check_test_needs_test.sh <work folder>
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
check="$here/../tools/check-test-needs"
work="${1:?usage: check_test_needs_test.sh <work folder>}"
rm -rf "$work"
mkdir -p "$work/bin" "$work/empty" "$work/release/open62541-1.5.7"
failures=0

stub() { # stub <name> <exit status> [<line on standard output>] [<line on standard error>]
  printf '#!/bin/sh\n[ -z "%s" ] || echo "%s"\n[ -z "%s" ] || echo "%s" >&2\nexit %s\n' \
    "${3:-}" "${3:-}" "${4:-}" "${4:-}" "$2" > "$work/bin/$1"
  chmod +x "$work/bin/$1"
}
# A stand-in /proc: "chroot" has nothing mounted at /; each name=value
# after it is a sysctl file.
fake_proc() {
  local dir="$work/proc-$1" kind="$1" setting
  shift
  rm -rf "$dir"
  mkdir -p "$dir/self" "$dir/sys"
  if [ "$kind" = chroot ]; then
    echo "40 30 8:1 /proc /proc rw - proc proc rw" > "$dir/self/mountinfo"
  else
    echo "30 1 8:1 / / rw - ext4 /dev/sda1 rw" > "$dir/self/mountinfo"
  fi
  for setting in "$@"; do
    mkdir -p "$(dirname "$dir/sys/${setting%%=*}")"
    echo "${setting#*=}" > "$dir/sys/${setting%%=*}"
  done
  echo "$dir"
}

# expect <case> <exit status> <texts that must appear> -- <texts that must not> ; runs the check
# with the environment already exported
expect() {
  local name="$1" status="$2" output actual
  shift 2
  output="$(PATH="$work/bin:$PATH" "$check" "${CHECK_SET:-test}" 2>&1)"
  actual=$?
  local wrong=""
  [ "$actual" = "$status" ] || wrong+=" exit status $actual, not $status;"
  local absent=0 text
  for text in "$@"; do
    if [ "$text" = -- ]; then absent=1; continue; fi
    if [ "$absent" = 0 ] && [[ "$output" != *"$text"* ]]; then wrong+=" lacks \"$text\";"; fi
    if [ "$absent" = 1 ] && [[ "$output" == *"$text"* ]]; then wrong+=" names \"$text\";"; fi
  done
  if [ -n "$wrong" ]; then
    echo "FAIL $name:$wrong output:"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# None of the caller's builds, arguments or sources count.
export OPCUA_DEMO_BUILD_DIR="$work/no-build" OPCUA_DEMO_WINDOWS_BUILD_DIR="$work/no-windows-build"
export OPCUA_DEMO_CMAKE_ARGS="" OPCUA_DEMO_WINDOWS_CMAKE_ARGS=""
unset FETCHCONTENT_SOURCE_DIR_OPEN62541
stub id 0 1000
refused="unshare: unshare failed: Operation not permitted"

# The namespaces, with a source given so that open62541 is had.
touch "$work/release/open62541-1.5.7/CMakeLists.txt"
export OPCUA_DEMO_OPEN62541_SOURCE="$work/release/open62541-1.5.7"
stub unshare 1 "" "$refused"
stub systemd-detect-virt 1 none
OPCUA_DEMO_PROC="$(fake_proc chroot)" \
  expect "chroot" 1 "$refused" "in a chroot" "as root, or outside the chroot" -- sysctl container
OPCUA_DEMO_PROC="$(fake_proc chroot kernel/unprivileged_userns_clone=1 user/max_user_namespaces=15000)" \
  expect "chroot, with sysctls that allow them" 1 "in a chroot" -- sysctl
stub systemd-detect-virt 0 lxc
OPCUA_DEMO_PROC="$(fake_proc mounted kernel/unprivileged_userns_clone=0)" \
  expect "container and Debian's sysctl" 1 "in a container (lxc)" \
  "sysctl kernel.unprivileged_userns_clone=1" -- chroot apparmor max_user_namespaces
stub systemd-detect-virt 1 none
OPCUA_DEMO_PROC="$(fake_proc mounted kernel/apparmor_restrict_unprivileged_userns=1 user/max_user_namespaces=0)" \
  expect "Ubuntu's sysctl, no namespaces at all" 1 "sysctl kernel.apparmor_restrict_unprivileged_userns=0" \
  "sysctl user.max_user_namespaces=" -- chroot container unprivileged_userns_clone
OPCUA_DEMO_PROC="$(fake_proc mounted)" \
  expect "no cause known" 1 "$refused" "run ./run-tests as root" -- chroot container sysctl
stub id 0 0
stub systemd-detect-virt 0 docker
OPCUA_DEMO_PROC="$(fake_proc mounted)" \
  expect "root in a container" 1 "root cannot make one" "container (docker)" "CAP_SYS_ADMIN" -- sysctl
stub unshare 0
OPCUA_DEMO_PROC="$(fake_proc chroot)" expect "namespaces allowed" 0 -- namespaces chroot
stub id 0 1000
OPCUA_DEMO_PROC="$(fake_proc chroot)" expect "namespaces allowed, not root" 0 -- namespaces chroot

# open62541, as given (or not); namespaces allowed.
ways="OPCUA_DEMO_OPEN62541_SOURCE=<folder or open62541-1.5.7.tar.gz> ./run-tests"
tar -czf "$work/open62541-1.5.7.tar.gz" -C "$work/release" open62541-1.5.7
echo "not an archive" > "$work/notes.txt"
OPCUA_DEMO_OPEN62541_SOURCE="$work/open62541-1.5.7.tar.gz" expect "release archive" 0 -- open62541
OPCUA_DEMO_OPEN62541_SOURCE="$work/release/open62541-1.5.7" expect "source tree" 0 -- open62541
OPCUA_DEMO_OPEN62541_SOURCE="$work/open62541-1.5.6.tar.gz" \
  expect "no such file" 1 "open62541-1.5.6.tar.gz: no such folder or file" "$ways"
OPCUA_DEMO_OPEN62541_SOURCE="$work/empty" expect "folder without source" 1 "holds no open62541 source tree" "$ways"
OPCUA_DEMO_OPEN62541_SOURCE="$work/notes.txt" expect "not an archive" 1 "is no release archive" "$ways"
unset OPCUA_DEMO_OPEN62541_SOURCE
stub git 128 "" "fatal: unable to access"
OPCUA_DEMO_CMAKE_ARGS="-DCMAKE_DISABLE_FIND_PACKAGE_open62541=ON" \
  expect "none installed, no download" 1 "cannot be downloaded" "$ways"
# The Windows build is checked on its own: here the Linux build has it from an
# earlier configure.
mkdir -p "$work/linux-build" && touch "$work/linux-build/build.ninja"
CHECK_SET=windows OPCUA_DEMO_BUILD_DIR="$work/linux-build" OPCUA_DEMO_CMAKE_ARGS="-DCMAKE_DISABLE_FIND_PACKAGE_open62541=ON" \
  expect "the Windows build without it" 1 "open62541 (the Windows build): none is installed" \
  "$ways windows" -- "open62541: none"
stub git 0
OPCUA_DEMO_CMAKE_ARGS="-DCMAKE_DISABLE_FIND_PACKAGE_open62541=ON" expect "download reachable" 0 -- open62541

# ./run-tests' last line. The stub ctest writes the report that run-tests
# asks for, with STUB_TESTS tests of which STUB_SKIPPED skipped, and exits
# with STUB_CTEST_STATUS.
cat > "$work/bin/cmake" << 'STUB'
#!/bin/sh
[ "$1" != -S ] || mkdir -p "$4"
STUB
cat > "$work/bin/ctest" << 'STUB'
#!/bin/sh
while [ $# -gt 0 ]; do [ "$1" = --output-junit ] && report="$2"; shift; done
printf '<testsuite name="stub"\n\ttests="%s"\n\tfailures="0"\n\tdisabled="0"\n\tskipped="%s"\n' \
  "$STUB_TESTS" "$STUB_SKIPPED" > "$report"
exit "${STUB_CTEST_STATUS:-0}"
STUB
chmod +x "$work/bin/cmake" "$work/bin/ctest"
stub unshare 0
OPCUA_DEMO_PROC="$(fake_proc mounted)"
export OPCUA_DEMO_OPEN62541_SOURCE="$work/release/open62541-1.5.7" OPCUA_DEMO_PROC
# The header's line with its figures as patterns.
line_form="$(sed -n 's/^#   \(run-tests: checks .* in all\)$/\1/p' "$here/../run-tests" |
  sed -E 's/[0-9]+\.[0-9]+/[0-9]+\\.[0-9]/g; s/\(|\)/\\&/g; s/\([0-9]+ tests passed, none skipped\\\)/(%s)/')"
last_line() { # last_line <case> <exit status> <line pattern (extended regex)>
  local name="$1" status="$2" output actual last
  output="$(PATH="$work/bin:$PATH" OPCUA_DEMO_BUILD_DIR="$work/run-build" "$here/../run-tests" 2>&1)"
  actual=$?
  last="$(tail -n 1 <<< "$output")"
  if [ "$actual" = "$status" ] && [[ "$last" =~ ^$3$ ]]; then
    echo "ok   $name"
  else
    echo "FAIL $name: exit status $actual (not $status), last line not /^$3\$/:"
    echo "$output"
    failures=$((failures + 1))
  fi
}
if [ -z "$line_form" ]; then
  echo "FAIL run-tests: its header gives no example of its last line"
  failures=$((failures + 1))
else
  # shellcheck disable=SC2059 # the form holds the count's place
  STUB_TESTS=306 STUB_SKIPPED=0 last_line "run-tests: all passed" 0 "$(printf "$line_form" '306 tests passed, none skipped')"
  # shellcheck disable=SC2059
  STUB_TESTS=306 STUB_SKIPPED=4 last_line "run-tests: some skipped" 0 "$(printf "$line_form" '302 tests passed, 4 skipped')"
  grep -qxF "$(PATH="$work/bin:$PATH" OPCUA_DEMO_BUILD_DIR="$work/run-build" STUB_TESTS=1 STUB_SKIPPED=0 \
                 "$here/../run-tests" 2>&1 | tail -n 1)" "$work/run-build/run-tests.summary" ||
    { echo "FAIL run-tests: the line is not kept in the build"; failures=$((failures + 1)); }
  STUB_TESTS=306 STUB_SKIPPED=0 STUB_CTEST_STATUS=8 last_line "run-tests: a failed step" 8 \
    'run-tests: tests failed after [0-9.]+ s in all \(checks [0-9.]+ s, configure [0-9.]+ s, build [0-9.]+ s\)'
fi

[ "$failures" = 0 ] || { echo "$failures cases failed"; exit 1; }
echo "all cases passed"
