#!/usr/bin/env bash
# build.sh <build-folder> [cmake options...]: configures and builds the project in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
folder=$1
shift
cmake -S . -B "$folder" "$@"
cmake --build "$folder" --parallel "$(nproc)"
