#!/bin/sh
# Opens the client in the run directory of the given build tree.
set -eu
build=${1:-build}
cd "$build/run"
shift || true
exec ../mortarhold "$@"
