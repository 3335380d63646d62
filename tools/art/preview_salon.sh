#!/usr/bin/env bash
# Renders every SVG under content/art/salon with librsvg (the renderer the game uses) into contact sheets, fills the
# colour templates, and composes mock-ups of the seated clients so that the layered pieces can be checked together.
# Usage: tools/art/preview_salon.sh [OUT_DIR] [COLOUR]
#   OUT_DIR  where the sheets go (default /tmp/salon_preview)
#   COLOUR   a name from strand_colours.json used to fill the templates (default darkbrown)
# Needs: rsvg-convert (librsvg2-bin), montage (imagemagick) and python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
src="$root/content/art/salon"
out="${1:-/tmp/salon_preview}"
colour="${2:-darkbrown}"
tile="${TILE:-260}"

for tool in rsvg-convert montage python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "preview_salon: '$tool' not found; run: apt-get install -y librsvg2-bin imagemagick python3" >&2
    exit 1
  fi
done
[ -d "$src" ] || { echo "preview_salon: no folder $src" >&2; exit 1; }

mkdir -p "$out/png" "$out/filled"

# Prints "main dark light" for a colour name of strand_colours.json.
colour_hex() {
  python3 - "$src/strand_colours.json" "$1" <<'PY'
import json, sys
table = json.load(open(sys.argv[1]))["colours"]
hit = [c for c in table if c["name"] == sys.argv[2]]
if not hit:
    sys.exit("unknown colour '%s'; known: %s" % (sys.argv[2], ", ".join(c["name"] for c in table)))
print(hit[0]["main"], hit[0]["dark"], hit[0]["light"])
PY
}

# fill SVG OUT MAIN DARK LIGHT: substitutes the three placeholders the way the engine does.
fill() {
  sed -e "s/{{COLOR}}/$3/g" -e "s/{{COLOR_DARK}}/$4/g" -e "s/{{COLOR_LIGHT}}/$5/g" "$1" >"$2"
}

read -r main dark light < <(colour_hex "$colour")
failed=0
tiles=()
for svg in "$src"/*.svg; do
  name="$(basename "$svg" .svg)"
  input="$svg"
  if grep -q '{{COLOR' "$svg"; then
    input="$out/filled/$name.svg"
    fill "$svg" "$input" "$main" "$dark" "$light"
  fi
  png="$out/png/$name.png"
  if ! rsvg-convert "$input" -o "$png" 2>"$out/png/$name.err"; then
    echo "preview_salon: FAILED to render $svg: $(cat "$out/png/$name.err")" >&2
    failed=$((failed + 1))
    continue
  fi
  rm -f "$out/png/$name.err"
  tiles+=(-label "$name $(identify -format '%wx%h' "$png") $(($(stat -c %s "$svg") / 1024))KB" "$png")
done
montage "${tiles[@]}" -tile 6x -geometry "${tile}x${tile}+8+8" -background '#7f7f8f' \
  -texture pattern:checkerboard -pointsize 14 -fill white "$out/sheet_salon.png"
echo "preview_salon: wrote $out/sheet_salon.png"

# Every strand template in every colour, at 2x so the shading can be judged.
strand_tiles=()
while read -r cname cmain cdark clight; do
  for t in strand_straight strand_twisted strand_short strand_cut; do
    fill "$src/$t.svg" "$out/filled/${t}_$cname.svg" "$cmain" "$cdark" "$clight"
    rsvg-convert -z 2 "$out/filled/${t}_$cname.svg" -o "$out/png/${t}_$cname.png"
    strand_tiles+=("$out/png/${t}_$cname.png")
  done
  strand_tiles+=(-label "$cname" "$out/png/strand_straight_$cname.png")
done < <(python3 -c 'import json,sys; [print(c["name"], c["main"], c["dark"], c["light"]) for c in json.load(open(sys.argv[1]))["colours"]]' "$src/strand_colours.json")
montage "${strand_tiles[@]}" -tile 10x -geometry 60x360+6+6 -background '#7f7f8f' -texture pattern:checkerboard \
  -pointsize 12 -fill white "$out/sheet_strands.png"
echo "preview_salon: wrote $out/sheet_strands.png"

# Mock-ups: the pieces placed on the 1080x1920 screen the way a scene lays them out, with strands fanned from the
# scalp. Strands come in two layouts: "fan" (one sprite per strand, pointing away from the crown) and "hang" (two
# sprites chained root to tip, the second falling straight down, roughly what a settled physics chain looks like).
python3 - "$out" "$colour" <<'PY'
import math, sys
out, colour = sys.argv[1], sys.argv[2]
BG, CHAIR, BODY, HEAD = (0, 0), (190, 700), (160, 840), (280, 499)
PUPILS = (HEAD[0] + 260, HEAD[1] + 278)  # pupils' pivot, drawn at 2x

def image(name, x, y, w=None, h=None, extra=""):
    size = f' width="{w}" height="{h}"' if w else ""
    return f'<image xlink:href="png/{name}.png" x="{x}" y="{y}"{size}{extra}/>'

def strand(name, w, rootx, rooty, angle, sy=1.0):
    # The sprite's pivot is its top centre; rotate(angle) turns +y (down) towards the strand's direction.
    return (f'<g transform="translate({rootx:.1f} {rooty:.1f}) rotate({angle:.1f}) scale(1 {sy:.2f})">'
            f'<image xlink:href="png/{name}.png" x="{-w/2}" y="0"/></g>')

def girl_roots():
    # Roots on the scalp: the head oval (centre (260,256), radii 202 x 216 in head pixels), two rows inset from
    # the rim down to the temples, plus a few along the front hairline.
    roots = []
    for row, inset, count in ((0, 14, 26), (1, 44, 20), (2, 74, 14)):
        for i in range(count):
            t = math.radians(-178 + 176 * i / (count - 1))
            x = 260 + (202 - inset) * math.cos(t)
            y = 256 + (216 - inset) * math.sin(t)
            if y > 330 - row * 40:
                continue
            roots.append((HEAD[0] + x, HEAD[1] + y))
    return roots

def fan_strands(roots, name, w, crown, sy):
    parts = []
    for rx, ry in roots:
        ang = math.degrees(math.atan2(ry - crown[1], rx - crown[0])) - 90
        parts.append(strand(name, w, rx, ry, ang, sy))
    return parts

def hang_strands(roots, name, w, crown, bends=(0.15, 0.6, 0.95, 1.0)):
    # A settled chain: each strand is several sprites, each root laid over the previous one's tip, turning from
    # "away from the parting" towards straight down.
    parts = []
    for rx, ry in roots:
        dx, dy = rx - crown[0], ry - crown[1]
        n = math.hypot(dx, dy)
        dx, dy = dx / n, dy / n
        side = 1 if dx >= 0 else -1
        dx = side * max(abs(dx), 0.75)
        x, y = rx, ry
        for k in bends:
            ux, uy = dx * (1 - k), dy * (1 - k) + k
            m = math.hypot(ux, uy)
            ux, uy = ux / m, uy / m
            parts.append(strand(name, w, x, y, math.degrees(math.atan2(-ux, uy))))
            x, y = x + 120 * ux, y + 120 * uy
    return parts

def page(body, layers):
    return ('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="1080" '
            'height="1920" viewBox="0 0 1080 1920">' + "".join(layers) + "</svg>")

def client(prefix, strands_back, strands_front, extra_face=()):
    layers = [image("salon_bg", *BG), image("chair", *CHAIR)]
    layers += strands_back
    layers += [image(f"{prefix}_body", *BODY), image(f"{prefix}_head", *HEAD)]
    layers += extra_face
    layers += [image(f"{prefix}_eyes_open", *HEAD),
               image(f"{prefix}_pupils", PUPILS[0] - 120, PUPILS[1] - 60, 240, 120),
               image(f"{prefix}_mouth_smile", *HEAD)]
    layers += strands_front
    if prefix == "uncle":
        layers.append(image("uncle_glasses", *HEAD))
    layers.append(image("toolbar_bg", 0, 1620))
    return layers

crown = (HEAD[0] + 260, HEAD[1] + 300)
roots = girl_roots()
open(f"{out}/mock_girl_fan.svg", "w").write(page(None, client("girl", [], fan_strands(roots, "strand_straight", 24, crown, 1.0))))
back = hang_strands(roots[::2], "strand_straight", 24, crown)
front = hang_strands(roots[1::2], "strand_straight", 24, crown)
open(f"{out}/mock_girl_hang.svg", "w").write(page(None, client("girl", back, front)))
open(f"{out}/mock_girl_curly.svg", "w").write(page(None, client("girl", hang_strands(roots[::2], "strand_twisted", 28, crown), hang_strands(roots[1::2], "strand_twisted", 28, crown))))
PY
for m in "$out"/mock_*.svg; do
  if rsvg-convert "$m" -o "${m%.svg}.png" 2>"$out/mock.err"; then
    echo "preview_salon: wrote ${m%.svg}.png"
  else
    echo "preview_salon: FAILED mock-up $m: $(cat "$out/mock.err")" >&2
    failed=$((failed + 1))
  fi
done
[ "$failed" -eq 0 ] || { echo "preview_salon: $failed file(s) failed to render" >&2; exit 1; }
