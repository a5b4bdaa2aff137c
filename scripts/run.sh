#!/usr/bin/env bash
# Installs what is missing, builds the service and runs it. Without arguments the service runs
# with a normal-mode agent of the same user beside it (the agent shows the service's dialogs);
# both end on Ctrl-C (SIGINT) or SIGTERM. With arguments the program runs with them alone.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh build/release -DCMAKE_BUILD_TYPE=Release -DORV_BUILD_TESTS=OFF
program=./build/release/src/vek/vek-service
if [ "$#" -gt 0 ]; then
  exec "$program" "$@"
fi

"$program" &
service=$!
agent=
stop() {
  kill -TERM "$service" 2>/dev/null || true
}
trap stop INT TERM

# The agent registers at the service's port: started once the service accepts there.
if [ -n "${ORV_PROGRAM_DATA:-}" ]; then
  data="$ORV_PROGRAM_DATA/MRD/Orvanta"
elif [ "$(id -u)" -eq 0 ]; then
  data=/var/lib/MRD/Orvanta
else
  data="${XDG_DATA_HOME:-$HOME/.local/share}/MRD/Orvanta"
fi
port=$(grep -o '"port"[[:space:]]*:[[:space:]]*[0-9]*' "$data/orv_config.json" 2>/dev/null | grep -o '[0-9]*$' || true)
port=${port:-10443}
for _ in $(seq 1 300); do
  if ! kill -0 "$service" 2>/dev/null; then
    break
  fi
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    "$program" service &
    agent=$!
    break
  fi
  sleep 0.1
done

status=0
while kill -0 "$service" 2>/dev/null; do
  wait "$service" && status=0 || status=$?
done
if [ -n "$agent" ]; then
  kill -TERM "$agent" 2>/dev/null || true
  wait "$agent" || true
fi
exit "$status"
