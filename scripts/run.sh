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

# The engine's trace goes to standard error; keep it in a log beside the
# outputs and show its end when a step fails.
logged() {
  local log="$1"; shift
  if ! "$@" 2>"$log"; then
    echo "run.sh: failed: $*" >&2
    tail -n 25 "$log" >&2
    exit 1
  fi
}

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
  logged "$out/window.log" "$app" "$copy"
  echo "Output: $copy"
  exit 0
fi

# The parameters of both roads: reds turned towards orange and a little more
# saturated. The host keeps the parameter record's row 0 under kc00..kc29 and
# row 1 under hs00..hs29; "Adjust" holds row 1 behind the first effect, row 0
# when that effect's plug-in is not built.
row=hs
[ -f "$root/build/filters/libquorin.so" ] || row=kc
params="$out/sample-params.txt"
cat > "$params" <<PARAMS
# Adjust: SelectiveHueReds, SelectiveSatReds
${row}00 f 0.3
${row}09 f 0.2
PARAMS

# The host reads and writes TIFF and PNG; other photos go in as a 16-bit TIFF.
case "${ext,,}" in
  tif|tiff|png) hostIn="$photo"; hostExt="$ext" ;;
  *) hostIn="$out/$stem-input.tif"; hostExt="tif"
     logged "$out/convert.log" "$root/build/orvella-sample" --from "$photo" "$hostIn" ;;
esac

hostOut="$out/host-$stem.$hostExt"
applyOut="$out/apply-$stem.$ext"
rm -f "$hostOut" "$applyOut"

echo "== host road: orvella-host run (run mode 0)"
ORVELLA_APP_PATH="$app" logged "$out/host.log" "$root/build/orvella-host" run "$hostIn" "$hostOut" --params "$params"
echo "== stand-alone road: velmor-orvella --apply"
logged "$out/apply.log" "$app" --apply "$photo" --set Adjust/SelectiveHueReds=0.3 --set Adjust/SelectiveSatReds=0.2 \
  --out "$applyOut"

for f in "$hostOut" "$applyOut"; do
  [ -s "$f" ] || { echo "run.sh: $f was not written" >&2; exit 1; }
done
echo "Host road output:        $hostOut"
echo "Stand-alone road output: $applyOut"
