#!/usr/bin/env python3
"""Lays out a head of hair strands from a short description and writes them as scene objects.

A description (JSON, see heads/*.json) gives the scalp (an ellipse in world units), the strand
sprites, and a list of groups. Each group puts `count` strands on an arc of the scalp (or on a
line, for a beard) and says how they hang, how long they are and which per-strand limits they
carry. The result is a list of objects for a scene file: each strand an instance of the
"HairStrand" prefab, tagged "hairs", with its root point, sprite, box collider and strand values.

Usage:
  strandgen.py DESCRIPTION.json [--out FILE] [--summary] [--restyle SCENE.json]
As a module: generate(description) -> list of strand objects.
"""
import argparse
import json
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "..", "..", "content", "art", "salon")

HAIR_LAYERS = {"BackHairs": 0, "LeftHairs": 1, "RightHair": 2, "CenterHairs": 3, "CharacterBehind": 4}
SHAPES = {"straight": 0, "Twisted": 1}
# Strand colours in the order of the strand's colour enumeration (1..13).
COLOUR_ORDER = ["darkbrown", "Grey", "lightbrown", "UncleHair", "Yellow", "Skyblue", "YellowBrown",
                "BluePurple", "GreenYellowBrown", "lightpurpleblue", "pinkblue", "redyellow",
                "yelloworange"]

REQUIRED_GROUP_KEYS = ("count", "length", "hairLayer", "limits")
# Hairstyles a description may name, with how far their locks give to gravity at rest and how
# their hair leaves the scalp: along it ("scalp"), straight out ("outward") or the way the
# strand points ("strand").
STYLES = {"straight": (0.75, "scalp"), "long": (0.8, "scalp"), "bob": (0.7, "scalp"),
          "wavy": (0.6, "scalp"), "curly": (0.45, "outward"), "afro": (0.12, "outward"),
          "beard": (0.55, "strand"), "fur": (0.3, "strand")}
LIES = ("scalp", "outward", "down", "strand")
REQUIRED_LIMITS = ("HairshortLimit", "brushshortninglimit", "HairGrownlimit", "HairGrowspeed")


class DescriptionError(ValueError):
    pass


def colour_table():
    with open(os.path.join(ART, "strand_colours.json")) as f:
        doc = json.load(f)
    ph = doc["placeholders"]
    table = {}
    for c in doc["colours"]:
        table[c["name"]] = {ph["main"]: c["main"], ph["dark"]: c["dark"], ph["light"]: c["light"]}
    return table


def sprite_desc(template, colour, ppu=None):
    """The sprite description of a strand template in one colour, root at the top centre. `ppu`
    (texels per world unit, 100 by default) sizes a template drawn for another length."""
    d = {"svg": "art/salon/" + template, "fill": colour_table()[colour], "pivot": [0.5, 1]}
    if ppu:
        d["ppu"] = ppu
    return d


def sprite_lists(desc):
    """StraightColours and TwistedColours for the controller: 13 sprites each, in colour order."""
    s = desc["sprites"]
    return ([sprite_desc(s["straight"]["svg"], c, s["straight"].get("ppu")) for c in COLOUR_ORDER],
            [sprite_desc(s["twisted"]["svg"], c, s["twisted"].get("ppu")) for c in COLOUR_ORDER])


def _check(desc):
    for key in ("name", "scalp", "sprites", "groups", "strand"):
        if key not in desc:
            raise DescriptionError(f"description lacks \"{key}\"")
    st = desc["strand"]
    for key in ("height", "width", "snapdegrees", "baseAngle"):
        if key not in st:
            raise DescriptionError(f"strand lacks \"{key}\"")
    if st["height"] <= 0:
        raise DescriptionError("strand height must be above 0 (it is the brush sensitivity)")
    if int(st["snapdegrees"]) == 0:
        raise DescriptionError("snapdegrees must not be 0")
    for i, g in enumerate(desc["groups"]):
        where = f"group {i} ({g.get('name', '?')})"
        for key in REQUIRED_GROUP_KEYS:
            if key not in g:
                raise DescriptionError(f"{where} lacks \"{key}\"")
        if g["hairLayer"] not in HAIR_LAYERS and g["hairLayer"] != "by_side":
            raise DescriptionError(f"{where}: unknown hairLayer \"{g['hairLayer']}\"")
        lim = g["limits"]
        for key in REQUIRED_LIMITS:
            if key not in lim:
                raise DescriptionError(f"{where}: limits lack \"{key}\"")
        lo, hi = g["length"]
        if not (0 < lo <= hi):
            raise DescriptionError(f"{where}: length must be 0 < min <= max")
        if not (lim["HairshortLimit"] < lo):
            raise DescriptionError(f"{where}: HairshortLimit must be below the shortest strand")
        if not (lim["brushshortninglimit"] <= lo):
            raise DescriptionError(f"{where}: brushshortninglimit must not exceed the shortest strand")
        if lim["HairGrowspeed"] <= 0:
            raise DescriptionError(f"{where}: HairGrowspeed must be above 0")
        if "line" not in g and "arc" not in g:
            raise DescriptionError(f"{where} needs an \"arc\" or a \"line\"")
        style = g.get("style", desc.get("style", "straight"))
        if style not in STYLES:
            raise DescriptionError(f"{where}: unknown style \"{style}\" (one of {', '.join(STYLES)})")
        lie = g.get("lie")
        if lie is not None and not isinstance(lie, (int, float)) and lie not in LIES:
            raise DescriptionError(f"{where}: lie must be a number of degrees or one of {', '.join(LIES)}")


def _roots(desc, g):
    """Root points of a group: evenly along its arc of the scalp (inset from the rim) or its line."""
    n = int(g["count"])
    if "arc" in g:
        ellipse = g.get("ellipse", desc["scalp"])
        cx, cy = ellipse["centre"]
        rx, ry = ellipse["radii"]
        a0, a1 = g["arc"]["from"], g["arc"]["to"]
        inset = g["arc"].get("inset", 0.0)
        pts = []
        for i in range(n):
            t = math.radians(a0 + (a1 - a0) * (i + 0.5) / n)
            pts.append(((cx + (rx - inset) * math.cos(t), cy + (ry - inset) * math.sin(t)),
                        (math.cos(t), math.sin(t))))
        return pts
    (x0, y0), (x1, y1) = g["line"]["from"], g["line"]["to"]
    out = tuple(g["line"].get("outward", (0.0, -1.0)))
    pts = []
    for i in range(n):
        f = (i + 0.5) / n
        pts.append(((x0 + (x1 - x0) * f, y0 + (y1 - y0) * f), out))
    return pts


def _rotation(outward, droop, side, min_side):
    """Rotation (degrees, counter-clockwise) that turns a strand hanging straight down so that it
    points between the outward direction of its root and straight down. `min_side` keeps strands
    on the crown falling to their side of the parting instead of over the face."""
    ox, oy = outward
    if min_side > 0 and abs(ox) < min_side:
        ox = side * min_side
        oy = math.copysign(math.sqrt(max(0.0, 1 - ox * ox)), oy)
    tx, ty = ox * (1 - droop), oy * (1 - droop) - droop
    if math.hypot(tx, ty) < 1e-6:
        tx, ty = 0.0, -1.0
    return math.degrees(math.atan2(tx, -ty))


def _lie(mode, outward, side):
    """The rotation of a lock's root: along the scalp away from the parting (lifting off it a
    little), straight out, straight down, or as the strand points (None)."""
    ox, oy = outward
    if isinstance(mode, (int, float)):
        return float(mode)
    if mode == "strand":
        return None
    if mode == "down":
        return 0.0
    if mode == "scalp":
        if oy <= 0:
            return None  # below the head's widest line hair falls the way the strand does
        tx, ty = side * oy + 0.3 * ox, -side * ox + 0.3 * oy
    else:
        tx, ty = ox, oy
    return round(math.degrees(math.atan2(tx, -ty)), 2)


def style_component(desc, g, outward, side, look):
    """The look-only StrandStyle of a strand: what the picture draws at rest. `look` is the
    random source of the look alone, so the strands' rules come out the same with or without it."""
    style = g.get("style", desc.get("style", "straight"))
    fall, lie_mode = STYLES[style]
    fall = g.get("fall", fall)
    lie = _lie(g.get("lie", lie_mode), outward, side)
    width = look.uniform(0.85, 1.2) * g.get("width", 1.0)
    tint = look.uniform(0.88, 1.0)
    c = {"type": "StrandStyle", "style": style, "fall": round(fall, 3),
         "width": round(width, 3), "tint": round(tint, 3)}
    if lie is not None:
        c["has_lie"] = True
        c["lie"] = lie
    return c


def generate(desc, parent="/Client/Hairs"):
    """The strand objects of a head, in child order (back groups first, so they draw first)."""
    _check(desc)
    rng = random.Random(desc.get("seed", 1))
    look = random.Random(desc.get("seed", 1) * 7919 + 17)
    st = desc["strand"]
    straight, twisted = sprite_lists(desc)
    out = []
    index = 0
    for g in desc["groups"]:
        lim = g["limits"]
        shape = SHAPES[g.get("shape", "straight")]
        colour = int(g.get("colour", desc.get("colour", 1)))
        sprite = (straight if shape == 0 else twisted)[colour - 1]
        jitter = g.get("jitter", 0.0)
        for k, ((x, y), outward) in enumerate(_roots(desc, g)):
            part = g.get("parting", 0.0)  # x of the parting the crown falls away from
            side = -1.0 if x < part - 1e-6 else 1.0 if x > part + 1e-6 else (-1.0 if k % 2 else 1.0)
            x += rng.uniform(-jitter, jitter)
            y += rng.uniform(-jitter, jitter)
            length = round(rng.uniform(*g["length"]), 3)
            rot = _rotation(outward, g.get("droop", 0.6), side, g.get("min_side", 0.0))
            rot += rng.uniform(-g.get("angle_jitter", 0.0), g.get("angle_jitter", 0.0))
            if "turn" in g:  # the whole group combed one way (a side parting, a quiff)
                rot += g["turn"]
            rot = round(((rot + 180.0) % 360.0) - 180.0, 2)
            if abs(rot) < 0.01:
                rot = 0.0
            if "ends_at" in g:  # a cut line: each strand long enough to reach it, within `length`
                drop = st["height"] * math.cos(math.radians(rot))
                if drop > 1e-6:
                    want = (y - g["ends_at"] + rng.uniform(-g.get("ends_jitter", 0.0),
                                                           g.get("ends_jitter", 0.0))) / drop
                    length = round(min(max(want, g["length"][0]), g["length"][1]), 3)
                else:
                    length = g["length"][1]
            grown = lim["HairGrownlimit"]
            if isinstance(grown, dict):  # relative to the strand's own length
                grown = max(length * grown["factor"], length + grown.get("at_least", 0.0))
            layer_name = g["hairLayer"]
            if layer_name == "by_side":
                layer_name = "LeftHairs" if x < 0 else "RightHair"
            name = f"Hair_{index:03d}"
            h = st["height"]
            strand = {
                "prefab": "HairStrand",
                "name": name,
                "position": [round(x, 4), round(y, 4), 0],
                "rotation": [0, 0, rot],
                "scale": [g.get("thickness", st.get("thickness", 1.0)), length, 1],
                "components": [
                    {"type": "SpriteRenderer", "sprite": sprite,
                     "sorting_order": int(g.get("sorting_order", -25))},
                    {"type": "BoxCollider2D", "size": [st["width"], h], "offset": [0, -h / 2]},
                    {"type": "HairPropertyScript",
                     "snapdegrees": int(g.get("snapdegrees", st["snapdegrees"])),
                     "baseAngle": float(st["baseAngle"]),
                     "hairLayer": HAIR_LAYERS[layer_name],
                     "HairColour": colour,
                     "Hairshape": shape,
                     "HairshortLimit": lim["HairshortLimit"],
                     "brushshortninglimit": lim["brushshortninglimit"],
                     "HairGrownlimit": round(grown, 3),
                     "hairbrushSensitivity": h,
                     "HairGrowspeed": lim["HairGrowspeed"],
                     "layer": int(g.get("layer", 0))},
                    style_component(desc, g, outward, side, look),
                ],
            }
            out.append(strand)
            index += 1
    if len(out) < desc.get("at_least", 0):
        raise DescriptionError(f"{desc['name']}: {len(out)} strands, the head needs at least {desc['at_least']}")
    return out


def load(path):
    with open(path) as f:
        return json.load(f)


def summary(desc, strands):
    lengths = [s["scale"][1] for s in strands]
    return {"name": desc["name"], "strands": len(strands), "groups": len(desc["groups"]),
            "shortest": min(lengths), "longest": max(lengths)}


RULE_KEYS = ("position", "rotation", "scale")


def restyle(scene_path, strands):
    """Puts the strands' StrandStyle into a scene file that holds them, touching nothing else:
    every strand's rules (place, turn, length, components) must already be what `strands` say."""
    with open(scene_path) as f:
        doc = json.load(f)
    by_name = {s["name"]: s for s in strands}
    found = []

    def visit(o):
        if o.get("prefab") == "HairStrand" and o.get("name") in by_name:
            want = by_name[o["name"]]
            for key in RULE_KEYS:
                if o.get(key) != want[key]:
                    raise DescriptionError(f"{scene_path}: {o['name']}: {key} is {o.get(key)}, "
                                           f"the description gives {want[key]}")
            rules = [c for c in o["components"] if c.get("type") != "StrandStyle"]
            if rules != [c for c in want["components"] if c.get("type") != "StrandStyle"]:
                raise DescriptionError(f"{scene_path}: {o['name']}: its components differ")
            o["components"] = want["components"]
            found.append(o["name"])
        for child in o.get("children", []):
            visit(child)

    for o in doc.get("objects", []):
        visit(o)
    if len(found) != len(strands):
        raise DescriptionError(f"{scene_path}: holds {len(found)} of the {len(strands)} strands")
    with open(scene_path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")
    return len(found)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("description")
    ap.add_argument("--out", help="write the strand objects here (default: standard output)")
    ap.add_argument("--summary", action="store_true", help="print counts instead of the strands")
    ap.add_argument("--restyle", metavar="SCENE",
                    help="put the strands' look into this scene file, leaving the rest as it is")
    args = ap.parse_args(argv)
    try:
        desc = load(args.description)
        strands = generate(desc, parent="/Client/Head/Hairs")
        if args.restyle:
            n = restyle(args.restyle, strands)
            print(f"strandgen: {args.restyle}: {n} strands restyled")
            return 0
    except (DescriptionError, OSError, json.JSONDecodeError) as e:
        print(f"strandgen: {args.description}: {e}", file=sys.stderr)
        return 1
    doc = summary(desc, strands) if args.summary else strands
    text = json.dumps(doc, indent=1) + "\n"
    if args.out:
        with open(args.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
