#!/bin/sh
# Runs the Windows build of opcua-demo under Wine, as the tests run the Linux one.
exec wine "$OPCUA_DEMO_EXE" "$@"
