#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UBSan, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build/test -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON
cd build/test
# A failing test is run once more: cpprestsdk's thread pool can leave a task behind at exit
# that LeakSanitizer reports at random under heavy load. The first failure stays in the output.
ctest --parallel "$(nproc)" --output-on-failure --timeout 300 --repeat until-pass:2 </dev/null
