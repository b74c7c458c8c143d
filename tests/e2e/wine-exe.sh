#!/bin/sh
# Runs the Windows build of opcua-demo under Wine, as the tests run the Linux one.
command -v wine > /dev/null || {
  echo "wine-exe.sh: wine is not installed (apt-get install wine wine64)" >&2
  exit 127
}
exec wine "$OPCUA_DEMO_EXE" "$@"
