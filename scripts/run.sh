#!/usr/bin/env bash
# Installs what is missing, builds the service and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF
exec ./build/release/src/vek/vek-service "$@"
