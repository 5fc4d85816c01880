#!/usr/bin/env bash
# Builds Varnholt and starts it. Its folders, certificate and database are made
# beside the program (build/release/bin/) on first start.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$here/build/release"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF >/dev/null
cmake --build "$build" --target varnholt

# The two keys: taken from the environment when set; otherwise made once and
# kept in a file that only this user can read, outside the program's folder.
keys="${XDG_CONFIG_HOME:-$HOME/.config}/varnholt/keys.env"
if [[ -z "${VARNHOLT_DB_KEY:-}" || -z "${VARNHOLT_LOG_KEY:-}" ]]; then
  if [[ ! -f "$keys" ]]; then
    mkdir -p "$(dirname "$keys")"
    chmod 700 "$(dirname "$keys")"
    (
      umask 077
      new_key() { od -An -tx1 -N32 /dev/urandom | tr -d ' \n'; }
      printf 'VARNHOLT_DB_KEY=%s\nVARNHOLT_LOG_KEY=%s\n' "$(new_key)" "$(new_key)" >"$keys.tmp"
      mv "$keys.tmp" "$keys"
    )
    echo "Made new keys in $keys (readable only by you). Keep a copy: without the database key the saved credentials cannot be read."
  fi
  while IFS='=' read -r name value; do
    case "$name" in
      VARNHOLT_DB_KEY) [[ -n "${VARNHOLT_DB_KEY:-}" ]] || export VARNHOLT_DB_KEY="$value" ;;
      VARNHOLT_LOG_KEY) [[ -n "${VARNHOLT_LOG_KEY:-}" ]] || export VARNHOLT_LOG_KEY="$value" ;;
    esac
  done <"$keys"
fi

exec "$build/bin/varnholt"
