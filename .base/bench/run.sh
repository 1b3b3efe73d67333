#!/bin/sh
# Builds the interpreter and runs the benchmark suite beside the peer engines.
set -e
cd "$(dirname "$0")/.."
make build >/dev/null
exec python3 bench/run.py "$@"
