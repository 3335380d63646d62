#!/usr/bin/env bash
# Renders every SVG under content/art/shell and content/art/clients with librsvg (the same renderer the game
# uses) and tiles them into contact sheets, so the art can be checked at a glance.
# Usage: tools/art/preview.sh [OUT_DIR] [NAME_FILTER]
#   OUT_DIR      where the sheets go (default /tmp/art_preview)
#   NAME_FILTER  optional substring; only SVGs whose file name contains it are rendered
# Needs: rsvg-convert (librsvg2-bin) and montage (imagemagick).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
out="${1:-/tmp/art_preview}"
filter="${2:-}"
tile="${TILE:-300}"

for tool in rsvg-convert montage; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "preview: '$tool' not found; run: apt-get install -y librsvg2-bin imagemagick" >&2
    exit 1
  fi
done

mkdir -p "$out/png"
failed=0
for folder in shell clients; do
  src="$root/content/art/$folder"
  [ -d "$src" ] || continue
  tiles=()
  for svg in "$src"/*.svg; do
    [ -e "$svg" ] || continue
    name="$(basename "$svg" .svg)"
    [ -z "$filter" ] || [[ "$name" == *"$filter"* ]] || continue
    png="$out/png/${folder}_${name}.png"
    # Render at 1 SVG px = 1 px, exactly as the game loads it; errors are reported but do not stop the sheet.
    if ! rsvg-convert "$svg" -o "$png" 2>"$out/png/${name}.err"; then
      echo "preview: FAILED to render $svg: $(cat "$out/png/${name}.err")" >&2
      failed=$((failed + 1))
      continue
    fi
    size="$(identify -format '%wx%h' "$png")"
    bytes="$(stat -c %s "$svg")"
    tiles+=(-label "$name $size $((bytes / 1024))KB" "$png")
  done
  [ ${#tiles[@]} -gt 0 ] || continue
  # A checkerboard shows which parts are transparent.
  montage "${tiles[@]}" -tile 6x -geometry "${tile}x${tile}+8+8" -background '#7f7f8f' \
    -texture pattern:checkerboard -pointsize 14 -fill white "$out/sheet_${folder}.png"
  echo "preview: wrote $out/sheet_${folder}.png"
done
[ "$failed" -eq 0 ] || { echo "preview: $failed file(s) failed to render" >&2; exit 1; }
