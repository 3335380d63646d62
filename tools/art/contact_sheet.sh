#!/usr/bin/env bash
# Lays two sets of screenshots taken by docs/hair/take_shots.scn side by side: for every client a
# sheet with one row of states from the first set (before) over the same states from the second
# (after), and one sheet of every client at once.
# Usage: tools/art/contact_sheet.sh BEFORE_DIR AFTER_DIR [OUT_DIR]
#   BEFORE_DIR, AFTER_DIR  folders of <Scene>_<state>.png (either may lack some pictures)
#   OUT_DIR                where the sheets go (default docs/hair/sheets)
#   TILE=W                 width of one picture on a client's sheet (default 216)
# Needs: montage and convert (imagemagick).
set -euo pipefail

if [[ $# -lt 2 ]]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
before="$1"
after="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${3:-$root/docs/hair/sheets}"
tile="${TILE:-216}"

for tool in montage convert; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "contact_sheet: '$tool' not found; run: apt-get install -y imagemagick" >&2
    exit 1
  fi
done

clients=(GirlHair UncleHair GirlHair1 GirlHair2 GirlHair3 GirlHair4 ManHair GirlHair5 CatHair
  DogHair GirlHair6)
states=(rest brushed cut curled straightened wet pink pink_wet foamed rinsed)
font="$(fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null || true)"
font_args=()
[[ -n "$font" ]] && font_args=(-font "$font")

mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
height=$((tile * 16 / 9))

# One picture, or a grey tile saying what is missing.
picture() {
  local file="$1" name="$2"
  if [[ -f "$file" ]]; then
    echo "$file"
  else
    local blank="$tmp/missing_$name.png"
    convert -size "${tile}x${height}" xc:'#dddddd' "${font_args[@]}" -gravity center \
      -pointsize 14 -annotate 0 "no picture" "$blank"
    echo "$blank"
  fi
}

rows=()
for c in "${clients[@]}"; do
  args=()
  for set in before after; do
    dir="$before"
    [[ $set == after ]] && dir="$after"
    for s in "${states[@]}"; do
      args+=(-label "$set: $s" "$(picture "$dir/${c}_${s}.png" "${set}_${c}_${s}")")
    done
  done
  montage "${font_args[@]}" -pointsize 13 "${args[@]}" -tile "${#states[@]}x2" \
    -geometry "${tile}x${height}+4+4" -background white -title "$c" "$out/$c.png"
  rows+=("$out/$c.png")
  echo "contact_sheet: $out/$c.png"
done
# Every client at once, each client's sheet scaled to a third.
convert "${rows[@]}" -resize 33% -append "$out/all.png"
echo "contact_sheet: $out/all.png"
