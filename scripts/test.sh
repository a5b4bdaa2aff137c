#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build/test -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON
cd build/test
ctest --parallel "$(nproc)" --output-on-failure --timeout 300 </dev/null
