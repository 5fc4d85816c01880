#!/usr/bin/env bash
# Builds Varnholt and starts it from a folder of its own outside this checkout:
# $VARNHOLT_HOME when set, else ~/.local/share/varnholt (under $XDG_DATA_HOME
# when that is set). The program keeps its records in folders beside itself
# (data/, uploads/, logs/, relay/), so they live there too and survive a clean
# build or checkout. Each run puts the newly built program, the grant file it
# was built with and its static files into that folder and touches nothing else
# there. The build goes to $VARNHOLT_BUILD_DIR when set, else build/release/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${VARNHOLT_BUILD_DIR:-$here/build/release}"
home="${VARNHOLT_HOME:-${XDG_DATA_HOME:-$HOME/.local/share}/varnholt}"

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVARNHOLT_TESTS=OFF >/dev/null
cmake --build "$build" --target varnholt

# Records that an earlier run.sh kept beside the program in the build folder
# are not left behind unseen.
if [[ -d "$build/bin/data" && ! -e "$home/data" ]]; then
  kept=()
  for folder in data uploads logs relay; do
    [[ -e "$build/bin/$folder" ]] && kept+=("'$build/bin/$folder'")
  done
  echo "The records of an earlier run are in $build/bin/ and $home has none." >&2
  echo "Move them to where Varnholt now runs, then start ./run.sh again:" >&2
  echo "  mkdir -p '$home' && mv ${kept[*]} '$home/'" >&2
  exit 1
fi

# Each file goes in under a temporary name and is then renamed over the old
# one, so a copy that is still running keeps its own file and a failed copy
# leaves the old one whole.
place() {
  cp "$1" "$2.new"
  mv -fT "$2.new" "$2"
}
mkdir -p "$home/static"
place "$build/bin/varnholt" "$home/varnholt"
place "$build/bin/Varnholt.grants.json" "$home/Varnholt.grants.json"
for file in "$build/bin/static"/*; do
  [[ -f "$file" ]] || continue
  place "$file" "$home/static/$(basename "$file")"
done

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

echo "Varnholt runs from $home; its records are in data/ and uploads/ there."
exec "$home/varnholt"
