#!/usr/bin/env bash
# Installs the dependencies, builds the product and runs its main job on a
# photo, headless:
#   1. the host road: orvella-host (standing in for the photo editor) loads
#      libOrvellaFilter.so, which runs velmor-orvella over shared memory in
#      run mode 0 with a sample parameter file;
#   2. the stand-alone road: velmor-orvella --apply with the same parameters.
# Without PHOTO it uses a 16-bit sample picture of our own making.
# Usage: scripts/run.sh [PHOTO]          both roads, prints the two outputs
#        scripts/run.sh --window [PHOTO] opens the window on a copy (needs a display)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

window=0
if [ "${1:-}" = "--window" ]; then window=1; shift; fi
photo="${1:-}"
[ $# -le 1 ] || { echo "usage: scripts/run.sh [--window] [PHOTO]" >&2; exit 2; }
if [ -n "$photo" ]; then
  [ -f "$photo" ] || { echo "run.sh: no such photo: $photo" >&2; exit 1; }
  photo="$(cd "$(dirname "$photo")" && pwd)/$(basename "$photo")"
fi

bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=Release

app="$root/build/velmor-orvella"
out="$root/build/run"
mkdir -p "$out"
if [ -z "$photo" ]; then
  photo="$out/sample.tif"
  "$root/build/orvella-sample" "$photo"
  echo "Sample picture: $photo"
fi
name="$(basename "$photo")"
stem="${name%.*}"
ext="${name##*.}"

if [ "$window" = 1 ]; then
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "run.sh: --window needs a display (DISPLAY or WAYLAND_DISPLAY)" >&2
    exit 1
  fi
  copy="$out/window-$name"
  cp "$photo" "$copy"
  echo "Opening the window on $copy (OK saves into it)"
  "$app" "$copy"
  echo "Output: $copy"
  exit 0
fi

# The parameters of both roads: reds turned towards orange and a little more
# saturated. Without the first effect's plug-in, "Adjust" holds row 0 of the
# parameter record, which the host keeps under kc00..kc29.
params="$out/sample-params.txt"
cat > "$params" <<'PARAMS'
kc00 f 0.3
kc09 f 0.2
PARAMS

# The host reads and writes TIFF and PNG; other photos go in as a 16-bit TIFF.
case "${ext,,}" in
  tif|tiff|png) hostIn="$photo"; hostExt="$ext" ;;
  *) hostIn="$out/$stem-input.tif"; hostExt="tif"
     "$app" --apply "$photo" --out "$hostIn" ;;
esac

hostOut="$out/host-$stem.$hostExt"
applyOut="$out/apply-$stem.$ext"
rm -f "$hostOut" "$applyOut"

echo "== host road: orvella-host run (run mode 0)"
ORVELLA_APP_PATH="$app" "$root/build/orvella-host" run "$hostIn" "$hostOut" --params "$params"
echo "== stand-alone road: velmor-orvella --apply"
"$app" --apply "$photo" --set Adjust/SelectiveHueReds=0.3 --set Adjust/SelectiveSatReds=0.2 --out "$applyOut"

for f in "$hostOut" "$applyOut"; do
  [ -s "$f" ] || { echo "run.sh: $f was not written" >&2; exit 1; }
done
echo "Host road output:        $hostOut"
echo "Stand-alone road output: $applyOut"
