#!/usr/bin/env bash
# tools/check-test-needs on stand-ins of the systems it tells apart: stub
# programs first on PATH (id, unshare, systemd-detect-virt, git), a stand-in
# for /proc, and the open62541 source as a newcomer may give it. Each case
# checks what the output names and what it must not name.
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

[ "$failures" = 0 ] || { echo "$failures cases failed"; exit 1; }
echo "all cases passed"
