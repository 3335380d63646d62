#!/usr/bin/env bash
# Renders every SVG under content/art/salon with librsvg (the renderer the game uses) into contact sheets, fills the
# colour templates, and composes mock-ups (the seated clients, every face expression, the tool and dye bars) so that
# the layered pieces can be checked together.
# Usage: tools/art/preview_salon.sh [OUT_DIR] [COLOUR]
#   OUT_DIR  where the sheets go (default /tmp/salon_preview)
#   COLOUR   a name from strand_colours.json used to fill the templates (default darkbrown)
# Output: sheet_{faces,tools,effects,ui}.png (every file, by group), sheet_strands.png and sheet_dyes.png (the
# templates in all 13 colours), sheet_expressions.png (both clients in the ten expressions), mock_*.png (full screens)
# and mock_bars.png (the tool bar pages and the two dye pages).
# Needs: rsvg-convert (librsvg2-bin), montage (imagemagick) and python3.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
src="$root/content/art/salon"
out="${1:-/tmp/salon_preview}"
colour="${2:-darkbrown}"
tile="${TILE:-260}"

for tool in rsvg-convert montage identify python3; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "preview_salon: '$tool' not found; run: apt-get install -y librsvg2-bin imagemagick python3" >&2
    exit 1
  fi
done
[ -d "$src" ] || { echo "preview_salon: no folder $src" >&2; exit 1; }

mkdir -p "$out/png" "$out/filled"

# Prints "name main dark light" for every colour of strand_colours.json, in HairColours order 1 to 13.
colour_table() {
  python3 -c 'import json,sys; [print(c["name"], c["main"], c["dark"], c["light"]) for c in json.load(open(sys.argv[1]))["colours"]]' \
    "$src/strand_colours.json"
}

# fill SVG OUT MAIN DARK LIGHT: substitutes the three placeholders the way the engine does.
fill() {
  sed -e "s/{{COLOR}}/$3/g" -e "s/{{COLOR_DARK}}/$4/g" -e "s/{{COLOR_LIGHT}}/$5/g" "$1" >"$2"
}

line="$(colour_table | awk -v c="$colour" '$1 == c')"
if [ -z "$line" ]; then
  echo "preview_salon: unknown colour '$colour'; known: $(colour_table | awk '{print $1}' | tr '\n' ' ')" >&2
  exit 1
fi
read -r _ main dark light <<<"$line"

failed=0
declare -A group_tiles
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
  case "$name" in
    girl_* | uncle_* | chair | salon_bg) group=faces ;;
    tool_* | dye_bottle) group=tools ;;
    particle_* | smoke_* | trail_* | foam_* | hair_drop | strand_*) group=effects ;;
    *) group=ui ;;
  esac
  label="$name $(identify -format '%wx%h' "$png") $(($(stat -c %s "$svg") / 1024))KB"
  group_tiles[$group]+="$label"$'\t'"$png"$'\n'
done
for group in faces tools effects ui; do
  args=()
  while IFS=$'\t' read -r label png; do
    [ -n "$png" ] && args+=(-label "$label" "$png")
  done <<<"${group_tiles[$group]:-}"
  [ ${#args[@]} -gt 0 ] || continue
  # A checkerboard shows which parts are transparent.
  montage "${args[@]}" -tile 6x -geometry "${tile}x${tile}+8+8" -background '#7f7f8f' \
    -texture pattern:checkerboard -pointsize 14 -fill white "$out/sheet_$group.png"
  echo "preview_salon: wrote $out/sheet_$group.png"
done

# Every colour template in every colour: the strands at 2x so the shading can be judged, then the dye bottles and
# smokes.
strand_tiles=()
dye_tiles=()
while read -r cname cmain cdark clight; do
  for t in strand_straight strand_twisted strand_short strand_cut; do
    fill "$src/$t.svg" "$out/filled/${t}_$cname.svg" "$cmain" "$cdark" "$clight"
    rsvg-convert -z 2 "$out/filled/${t}_$cname.svg" -o "$out/png/${t}_$cname.png"
    rsvg-convert "$out/filled/${t}_$cname.svg" -o "$out/png/${t}_${cname}_1x.png"
    strand_tiles+=("$out/png/${t}_$cname.png")
  done
  strand_tiles+=(-label "$cname" "$out/png/strand_straight_$cname.png")
  for t in dye_bottle smoke_dye; do
    fill "$src/$t.svg" "$out/filled/${t}_$cname.svg" "$cmain" "$cdark" "$clight"
    rsvg-convert "$out/filled/${t}_$cname.svg" -o "$out/png/${t}_$cname.png"
    dye_tiles+=(-label "$cname" "$out/png/${t}_$cname.png")
  done
done < <(colour_table)
montage "${strand_tiles[@]}" -tile 10x -geometry 60x360+6+6 -background '#7f7f8f' -texture pattern:checkerboard \
  -pointsize 12 -fill white "$out/sheet_strands.png"
echo "preview_salon: wrote $out/sheet_strands.png"
montage "${dye_tiles[@]}" -tile 6x -geometry 160x160+6+6 -background '#7f7f8f' -texture pattern:checkerboard \
  -pointsize 12 -fill white "$out/sheet_dyes.png"
echo "preview_salon: wrote $out/sheet_dyes.png"

# Mock-ups, laid out on the 1080x1920 screen the way a scene places the pieces.
python3 - "$out" "$colour" "$src/strand_colours.json" <<'PY'
import json, math, sys
out, colour, table_file = sys.argv[1], sys.argv[2], sys.argv[3]
colours = [c["name"] for c in json.load(open(table_file))["colours"]]
BG, CHAIR, BODY, HEAD = (0, 0), (190, 700), (160, 840), (280, 499)
PUPILS = (HEAD[0] + 260, HEAD[1] + 278)  # pupils' pivot, drawn at 2x
SIZES = {}  # png sizes, read lazily from the PNG header

def size(name):
    if name not in SIZES:
        with open(f"{out}/png/{name}.png", "rb") as f:
            head = f.read(24)
        SIZES[name] = (int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big"))
    return SIZES[name]

def image(name, x, y, w=None, h=None, extra=""):
    sz = f' width="{w}" height="{h}"' if w else ""
    return f'<image xlink:href="png/{name}.png" x="{x}" y="{y}"{sz}{extra}/>'

def centred(name, cx, cy, fit):
    # The picture scaled to fit a fit x fit box, centred on (cx, cy).
    w, h = size(name)
    s = fit / max(w, h)
    return image(name, cx - w * s / 2, cy - h * s / 2, w * s, h * s)

def strand(name, w, rootx, rooty, angle, sy=1.0):
    # The sprite's pivot is its top centre; rotate(angle) turns +y (down) towards the strand's direction.
    return (f'<g transform="translate({rootx:.1f} {rooty:.1f}) rotate({angle:.1f}) scale(1 {sy:.2f})">'
            f'<image xlink:href="png/{name}.png" x="{-w/2}" y="0"/></g>')

def scalp_roots(rows, lowest):
    # Roots on the scalp: the head oval (centre (260,256), radii 202 x 216 in head pixels), rows inset from the rim,
    # kept above `lowest` (head pixels) minus 40 per row.
    roots = []
    for row, inset, count, a0, a1 in rows:
        for i in range(count):
            t = math.radians(a0 + (a1 - a0) * i / (count - 1))
            x = 260 + (202 - inset) * math.cos(t)
            y = 256 + (216 - inset) * math.sin(t)
            if y > lowest - row * 40:
                continue
            roots.append((HEAD[0] + x, HEAD[1] + y))
    return roots

def girl_roots():
    return scalp_roots(((0, 14, 26, -178, -2), (1, 44, 20, -178, -2), (2, 74, 14, -178, -2)), 330)

def uncle_roots():
    # Balding: short hair on the sides above the ears only.
    left = scalp_roots(((0, 10, 6, 160, 200), (1, 26, 5, 162, 198)), 400)
    right = scalp_roots(((0, 10, 6, -20, 20), (1, 26, 5, -18, 18)), 400)
    return left + right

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

def page(w, h, layers):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="{w}" '
            f'height="{h}" viewBox="0 0 {w} {h}">' + "".join(layers) + "</svg>")

# The seven face objects and the pieces that draw them.
FACE = {"midcloseeye": "eyes_mid", "SmileFace": "mouth_smile", "OpenFace": "mouth_open", "SimpleFace": "mouth_simple",
        "fullOpeneye": "eyes_open", "FullclosedEyes": "eyes_closed", "CloseFace": "mouth_close"}
# Which face objects each expression shows.
EXPRESSIONS = [
    ("startexpressions", ("SimpleFace", "fullOpeneye")),
    ("hairdryerexpressions", ("midcloseeye", "OpenFace")),
    ("cuttingexpressions", ("FullclosedEyes", "CloseFace")),
    ("Towelexpressions", ("midcloseeye", "SimpleFace")),
    ("HairColourexpressions", ("midcloseeye", "SimpleFace")),
    ("HairBrushexpressions", ("midcloseeye", "SmileFace")),
    ("Showerexpressions", ("FullclosedEyes", "CloseFace")),
    ("Machinexpressions", ("OpenFace", "fullOpeneye")),
    ("Ironingexpressions", ("SimpleFace", "fullOpeneye")),
    ("Growingexpressions", ("SmileFace", "fullOpeneye")),
]

def face(prefix, shown, x, y):
    # The head and the face pieces of one expression, head canvas at (x, y). The pupils are children of the open eyes.
    layers = [image(f"{prefix}_head", x, y)]
    if prefix == "uncle":
        layers += [image("uncle_hairline", x, y), image("uncle_beard", x, y)]
    else:
        layers.append(image("girl_hairline", x, y))
    for obj in shown:
        if FACE[obj].startswith("eyes"):
            layers.append(image(f"{prefix}_{FACE[obj]}", x, y))
            if obj == "fullOpeneye":
                layers.append(image(f"{prefix}_pupils", x + 140, y + 218, 240, 120))
    for obj in shown:
        if FACE[obj].startswith("mouth"):
            layers.append(image(f"{prefix}_{FACE[obj]}", x, y))
    if prefix == "uncle":
        layers.append(image("uncle_glasses", x, y))
    return layers

layers = ['<rect width="2600" height="680" fill="#FFE4EE"/>']
for row, prefix in enumerate(("girl", "uncle")):
    for i, (name, shown) in enumerate(EXPRESSIONS):
        x, y = i * 260, row * 340
        layers.append(f'<g transform="translate({x} {y}) scale(0.5)">' + "".join(face(prefix, shown, 0, 0)) + "</g>")
        layers.append(f'<text x="{x + 130}" y="{y + 250}" font-family="DejaVu Sans" font-size="15" '
                      f'text-anchor="middle" fill="#6B3A5C">{name}</text>')
open(f"{out}/expressions.svg", "w").write(page(2600, 680, layers))

# Tool bar pages and the dye pages, in one layout that fits: two page arrows and six button slots of 156 px.
PAGES = [("tool page 0", ["tool_brush", "tool_scissors", "tool_towel", "tool_shampoo", "tool_shower", "tool_dryer"]),
         ("tool page 1", ["tool_growspray", "tool_razor", "tool_trimmer"]),
         ("tool page 2", ["tool_curler", "tool_straightener"])]
LOCKED = {"tool_dryer", "tool_razor", "tool_trimmer", "tool_curler", "tool_straightener"}

def bar(kind, y, items, page_no, pages, selected=None):
    layers = [image(f"{kind}_bg", 0, y)]
    if kind == "toolbar":
        for i, name in enumerate(items):
            cx, cy = 150 + i * 156, y + 160
            layers.append(centred("btn_tool_selected" if name == selected else "btn_tool", cx, cy, 152))
            layers.append(centred(name, cx, cy - 4, 112))
            if name in LOCKED:
                layers.append(centred("padlock", cx + 46, cy + 44, 58))
    else:
        for i, n in enumerate(items):
            cx = 150 + i * 130
            layers.append(image("btn_dye_slot", cx - 70 * 0.9, y + 60, 126, 198))
            layers.append(centred(f"dye_bottle_{colours[n]}", cx, y + 160, 168))
            if n >= 5:  # a few bottles offer a rewarded video in this mock-up
                layers.append(centred("badge_video", cx + 34, y + 84, 64))
    layers.append(centred("btn_arrow_prev", 40, y + 160, 96))
    layers.append(centred("btn_arrow_next", 1040, y + 160, 96))
    for p in range(pages):
        layers.append(image("page_dot_on" if p == page_no else "page_dot", 540 - pages * 18 + p * 36, y + 266))
    return layers

layers = ['<rect width="1080" height="1560" fill="#CDB8C4"/>']
for i, (name, tools) in enumerate(PAGES):
    layers += bar("toolbar", i * 310, tools, i, 3, selected="tool_brush")
layers += bar("dyebar", 3 * 310, list(range(7)), 0, 2)
layers += bar("dyebar", 4 * 310, list(range(7, 13)), 1, 2)
open(f"{out}/mock_bars.svg", "w").write(page(1080, 1560, layers))

# Full screens: the client in the chair with the tool bar, hair as fanned or hanging strands.
def client(prefix, strands_back, strands_front, shown=("SimpleFace", "fullOpeneye"), hud=()):
    layers = [image("salon_bg", *BG), image("chair", *CHAIR)]
    layers += strands_back
    layers += [image(f"{prefix}_body", *BODY)]
    layers += face(prefix, shown, *HEAD)[:-1] if prefix == "uncle" else face(prefix, shown, *HEAD)
    layers += strands_front
    if prefix == "uncle":
        layers.append(image("uncle_glasses", *HEAD))
    layers += bar("toolbar", 1620, PAGES[0][1], 0, 3)
    layers += [centred("btn_home", 90, 90, 130), centred("btn_menu", 240, 90, 130), centred("btn_album", 840, 90, 130),
               centred("btn_camera", 990, 90, 130), centred("btn_frame", 990, 240, 130)]
    layers += hud
    return page(1080, 1920, layers)

crown = (HEAD[0] + 260, HEAD[1] + 300)
roots = girl_roots()
straight = f"strand_straight_{colour}_1x"
twisted = f"strand_twisted_{colour}_1x"
open(f"{out}/mock_girl_fan.svg", "w").write(client("girl", [], fan_strands(roots, straight, 24, crown, 1.0)))
open(f"{out}/mock_girl_hang.svg", "w").write(client("girl", hang_strands(roots[::2], straight, 24, crown),
                                                    hang_strands(roots[1::2], straight, 24, crown)))
hud = [centred("tool_brush", 640, 700, 240), centred("trail_brush", 600, 760, 50), centred("hand_tutorial", 700, 820, 170),
       image("progress_frame", 220, 1500), image("progress_fill", 300, 1522, 300, 36), centred("bar_icon", 264, 1540, 90),
       centred("tool_shampoo", 264, 1540, 60)]
open(f"{out}/mock_girl_curly.svg", "w").write(client("girl", hang_strands(roots[::2], twisted, 28, crown),
                                                     hang_strands(roots[1::2], twisted, 28, crown),
                                                     ("midcloseeye", "SmileFace"), hud))
uroots = uncle_roots()
ucrown = (HEAD[0] + 260, HEAD[1] + 40)
foam = [centred("foam_bubble", HEAD[0] + x, HEAD[1] + y, 150) for x, y in ((190, 90), (300, 80), (250, 40))]
open(f"{out}/mock_uncle.svg", "w").write(client("uncle", [], fan_strands(uroots, "strand_short_UncleHair_1x", 18, ucrown, 0.8),
                                                hud=foam + [centred("tool_shower", 820, 520, 260)]))
PY
for m in expressions mock_bars mock_girl_fan mock_girl_hang mock_girl_curly mock_uncle; do
  # Everything the mock-ups use must have been rendered above.
  if rsvg-convert "$out/$m.svg" -o "$out/$m.png" 2>"$out/mock.err" && [ ! -s "$out/mock.err" ]; then
    echo "preview_salon: wrote $out/$m.png"
  else
    echo "preview_salon: FAILED mock-up $m: $(cat "$out/mock.err")" >&2
    failed=$((failed + 1))
  fi
done
mv "$out/expressions.png" "$out/sheet_expressions.png" 2>/dev/null || true
[ "$failed" -eq 0 ] || { echo "preview_salon: $failed file(s) failed to render" >&2; exit 1; }
