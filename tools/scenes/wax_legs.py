#!/usr/bin/env python3
"""Draws the layers of the waxing client's legs (content/art/wax/leg_*.svg) from one outline.

Run from anywhere: python3 tools/scenes/wax_legs.py
Every layer of a leg shares the leg's 220 x 580 canvas, so the layers stack exactly when they are
placed at the same point. The right leg is the left one mirrored, with its own random hairs, pores
and spots. The paint layers (wax, foam, rashes, cream) are rasterised texel by texel by the game,
so their outlines matter: foam and rashes share one outline and so cover the same texels.
"""
import math
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "content", "art", "wax")
W, H = 220, 580

# The left leg seen from the front, its outer side on the left: the thigh under the robe's hem at
# the top, the knee, the calf and the ankle going into the slipper at the bottom.
OUTLINE = [
    ("M", (16, 0)),
    ("C", (12, 40), (20, 78), (26, 104)),
    ("C", (30, 124), (20, 146), (16, 176)),
    ("C", (10, 230), (14, 300), (36, 380)),
    ("C", (50, 430), (60, 490), (64, 580)),
    ("L", (150, 580)),
    ("C", (150, 500), (158, 440), (168, 390)),
    ("C", (182, 320), (200, 250), (200, 196)),
    ("C", (200, 160), (210, 140), (208, 108)),
    ("C", (206, 76), (212, 36), (206, 0)),
]
SKIN_OUTLINE = "#A6744A"


def mirror_pt(p, right):
    return (round(W - p[0], 2), p[1]) if right else p


def path_d(segments, right):
    out = []
    for seg in segments:
        op, pts = seg[0], [mirror_pt(p, right) for p in seg[1:]]
        out.append(op + " " + " ".join(f"{x:g} {y:g}" for x, y in pts))
    return " ".join(out) + " Z"


def polygon(segments, right, steps=24):
    """The outline sampled into a polygon, for placing details inside it."""
    pts = []
    cur = None
    for seg in segments:
        op = seg[0]
        if op in ("M", "L"):
            cur = mirror_pt(seg[1], right)
            pts.append(cur)
        else:
            p1, p2, p3 = (mirror_pt(p, right) for p in seg[1:])
            p0 = cur
            for i in range(1, steps + 1):
                t = i / steps
                a = (1 - t) ** 3
                b = 3 * (1 - t) ** 2 * t
                c = 3 * (1 - t) * t * t
                d = t ** 3
                pts.append((a * p0[0] + b * p1[0] + c * p2[0] + d * p3[0],
                            a * p0[1] + b * p1[1] + c * p2[1] + d * p3[1]))
            cur = p3
    return pts


def inside(poly, x, y, margin=0.0):
    n = len(poly)
    hit = False
    for i in range(n):
        x0, y0 = poly[i]
        x1, y1 = poly[(i + 1) % n]
        if (y0 > y) != (y1 > y):
            xc = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
            if xc > x:
                hit = not hit
    if not hit or margin <= 0:
        return hit
    return all(inside(poly, x + dx, y + dy) for dx, dy in
               ((margin, 0), (-margin, 0), (0, margin), (0, -margin)))


def scallops(y, amp, period, x0=-10, x1=W + 10, down=True, phase=0.0):
    """A wavy horizontal edge from x0 to x1 around y, as path commands (no leading move)."""
    cmds = []
    x = x0
    i = 0
    while x < x1:
        nx = min(x + period, x1)
        off = amp if (i % 2 == 0) != down else -amp
        cmds.append(f"Q {x + (nx - x) / 2:.1f} {y + off + phase:.1f} {nx:.1f} {y:.1f}")
        x = nx
        i += 1
    return cmds


def band(top, bottom, amp, period):
    """A band between two wavy edges, wider than the canvas: the paint outline clipped to the leg."""
    d = [f"M -10 {top}"] + scallops(top, amp, period, down=False)
    d.append(f"L {W + 10} {bottom}")
    back = []
    x = W + 10
    i = 0
    while x > -10:
        nx = max(x - period, -10)
        off = amp if i % 2 == 0 else -amp
        back.append(f"Q {x - (x - nx) / 2:.1f} {bottom + off:.1f} {nx:.1f} {bottom}")
        x = nx
        i += 1
    return " ".join(d + back) + " Z"


# Foam and rashes cover exactly these texels (the game counts them alike).
FOAM_BAND = band(18, 546, 5, 22)
WAX_BAND = band(34, 526, 9, 30)
CREAM_BAND = band(22, 544, 6, 26)


def svg(comment, body, defs=""):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">\n'
            f"<!-- {comment} -->\n<defs>\n{defs}</defs>\n{body}</svg>\n")


def skin_defs(right, tone):
    """The leg's skin: lit from the outer side on the left leg, mirrored on the right."""
    stops = {
        "clean": ["#D9A67C", "#EFC7A1", "#FBE0C4", "#F1CBA6", "#D8A47A"],
        "hairy": ["#D3A077", "#E8BD97", "#F3D4B6", "#E9C19D", "#D19D73"],
        "dull": ["#DE9F86", "#EDB9A0", "#F6CDB8", "#EFBDA6", "#D99880"],
    }[tone]
    x1, x2 = (W - 10, 10) if right else (10, W - 10)
    g = (f'<linearGradient id="skin" gradientUnits="userSpaceOnUse" x1="{x1}" y1="0" x2="{x2}" y2="0">'
         f'<stop offset="0" stop-color="{stops[0]}"/><stop offset="0.2" stop-color="{stops[1]}"/>'
         f'<stop offset="0.45" stop-color="{stops[2]}"/><stop offset="0.75" stop-color="{stops[3]}"/>'
         f'<stop offset="1" stop-color="{stops[4]}"/></linearGradient>\n')
    g += ('<filter id="soft4" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="4"/></filter>\n'
          '<filter id="soft8" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="8"/></filter>\n')
    return g


def knee(right, strength=1.0):
    """Kneecap and shin shading, inside the leg."""
    k = mirror_pt((112, 122), right)
    s = []
    s.append(f'<ellipse cx="{k[0]}" cy="{k[1]}" rx="48" ry="34" fill="#FFFFFF" opacity="{0.22 * strength:.2f}" filter="url(#soft8)"/>')
    a0, a1, a2 = mirror_pt((80, 156), right), mirror_pt((112, 166), right), mirror_pt((146, 154), right)
    s.append(f'<path d="M {a0[0]} {a0[1]} Q {a1[0]} {a1[1]} {a2[0]} {a2[1]}" fill="none" stroke="#C98E66" '
             f'stroke-width="3" stroke-linecap="round" opacity="{0.45 * strength:.2f}"/>')
    b0, b1, b2 = mirror_pt((86, 90), right), mirror_pt((112, 82), right), mirror_pt((140, 90), right)
    s.append(f'<path d="M {b0[0]} {b0[1]} Q {b1[0]} {b1[1]} {b2[0]} {b2[1]}" fill="none" stroke="#C98E66" '
             f'stroke-width="2.5" stroke-linecap="round" opacity="{0.3 * strength:.2f}"/>')
    # The shin's shadow on the inner side.
    c0, c1, c2 = mirror_pt((176, 200), right), mirror_pt((178, 330), right), mirror_pt((150, 470), right)
    s.append(f'<path d="M {c0[0]} {c0[1]} Q {c1[0]} {c1[1]} {c2[0]} {c2[1]}" fill="none" stroke="#C08560" '
             f'stroke-width="16" stroke-linecap="round" opacity="0.18" filter="url(#soft8)"/>')
    return "\n".join(s) + "\n"


def outline_stroke(d):
    # Only the sides carry the outline: the top goes under the hem and the bottom into the slipper.
    return (f'<clipPath id="sides"><rect x="0" y="4" width="{W}" height="{H - 12}"/></clipPath>\n',
            f'<path d="{d}" fill="none" stroke="{SKIN_OUTLINE}" stroke-width="3" clip-path="url(#sides)"/>\n')


def leg_base(right, rnd):
    d = path_d(OUTLINE, right)
    cdef, stroke = outline_stroke(d)
    defs = skin_defs(right, "clean") + cdef + f'<clipPath id="leg"><path d="{d}"/></clipPath>\n'
    g0, g1, g2 = mirror_pt((70, 200), right), mirror_pt((62, 330), right), mirror_pt((84, 480), right)
    body = f'<path d="{d}" fill="url(#skin)"/>\n<g clip-path="url(#leg)">\n' + knee(right)
    # Smooth, glossy skin: a long highlight down the shin and a few glints.
    body += (f'<path d="M {g0[0]} {g0[1]} Q {g1[0]} {g1[1]} {g2[0]} {g2[1]}" fill="none" stroke="#FFFFFF" '
             f'stroke-width="16" stroke-linecap="round" opacity="0.5" filter="url(#soft4)"/>\n')
    body += (f'<path d="M {g0[0]} {g0[1] + 20} Q {g1[0]} {g1[1]} {g2[0]} {g2[1] - 30}" fill="none" stroke="#FFFFFF" '
             f'stroke-width="4" stroke-linecap="round" opacity="0.75"/>\n')
    for (x, y, r) in [(74, 240, 5), (64, 356, 4), (96, 440, 3.5)]:
        cx, cy = mirror_pt((x, y), right)
        body += (f'<path d="M {cx} {cy - r * 2} Q {cx} {cy} {cx + r * 2} {cy} Q {cx} {cy} {cx} {cy + r * 2} '
                 f'Q {cx} {cy} {cx - r * 2} {cy} Q {cx} {cy} {cx} {cy - r * 2} Z" fill="#FFFFFF" opacity="0.9"/>\n')
    body += "</g>\n" + stroke
    return svg("Waxing client's leg, clean and glossy: what is left when every step is done.", body, defs)


def leg_hairs(right, rnd):
    d = path_d(OUTLINE, right)
    poly = polygon(OUTLINE, right)
    cdef, stroke = outline_stroke(d)
    defs = skin_defs(right, "hairy") + cdef + f'<clipPath id="leg"><path d="{d}"/></clipPath>\n'
    body = f'<path d="{d}" fill="url(#skin)"/>\n<g clip-path="url(#leg)">\n' + knee(right, 0.7)
    hairs = []
    cell = 14
    for gy in range(8, H - 16, cell):
        for gx in range(0, W, cell):
            x = gx + rnd.uniform(0, cell)
            y = gy + rnd.uniform(0, cell)
            if not inside(poly, x, y, 3):
                continue
            length = rnd.uniform(10, 16)
            # Hairs lean down and outward, more so near the sides.
            side = (x - W / 2) / (W / 2)
            ang = math.radians(90 + rnd.uniform(-18, 18) - side * 22)
            x2 = x + math.cos(ang) * length
            y2 = y + math.sin(ang) * length
            bend = rnd.uniform(-3, 3)
            mx, my = (x + x2) / 2 + bend, (y + y2) / 2
            colour = rnd.choice(["#4E311F", "#5B3A27", "#6B4630", "#5B3A27"])
            hairs.append(f'<path d="M {x:.1f} {y:.1f} Q {mx:.1f} {my:.1f} {x2:.1f} {y2:.1f}" stroke="{colour}" '
                         f'stroke-width="{rnd.uniform(2.0, 2.6):.1f}" opacity="{rnd.uniform(0.75, 0.95):.2f}"/>')
    body += '<g fill="none" stroke-linecap="round">\n' + "\n".join(hairs) + "\n</g>\n</g>\n" + stroke
    return svg("Waxing client's hairy leg (HairsLeftLeg / HairsRightLeg): skin and short dark hairs.", body, defs)


def leg_dull(right, rnd):
    d = path_d(OUTLINE, right)
    poly = polygon(OUTLINE, right)
    cdef, stroke = outline_stroke(d)
    defs = skin_defs(right, "dull") + cdef + f'<clipPath id="leg"><path d="{d}"/></clipPath>\n'
    body = f'<path d="{d}" fill="url(#skin)"/>\n<g clip-path="url(#leg)">\n' + knee(right, 0.6)
    patches = []
    for _ in range(7):
        while True:
            x, y = rnd.uniform(30, 190), rnd.uniform(60, 520)
            if inside(poly, x, y, 20):
                break
        patches.append(f'<ellipse cx="{x:.0f}" cy="{y:.0f}" rx="{rnd.uniform(22, 36):.0f}" ry="{rnd.uniform(30, 50):.0f}" '
                       f'fill="#F08A82" opacity="0.22" filter="url(#soft8)"/>')
    pores = []
    cell = 11
    for gy in range(10, H - 16, cell):
        for gx in range(0, W, cell):
            x = gx + rnd.uniform(0, cell)
            y = gy + rnd.uniform(0, cell)
            if inside(poly, x, y, 3):
                pores.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{rnd.uniform(1.0, 1.6):.1f}"/>')
    body += "\n".join(patches) + '\n<g fill="#B8645C" opacity="0.5">\n' + "\n".join(pores) + "\n</g>\n</g>\n" + stroke
    return svg("Waxing client's freshly waxed leg (DullLeftLeg / DullRightLeg): pinkish, matte skin with open pores.",
               body, defs)


def paint_clip(d, band_d):
    return (f'<clipPath id="leg"><path d="{d}"/></clipPath>\n'
            f'<clipPath id="band"><path d="{band_d}"/></clipPath>\n')


def leg_wax(right, rnd):
    d = path_d(OUTLINE, right)
    x1, x2 = (W, 0) if right else (0, W)
    defs = (f'<linearGradient id="wax" gradientUnits="userSpaceOnUse" x1="{x1}" y1="0" x2="{x2}" y2="{H}">'
            '<stop offset="0" stop-color="#FBD46A"/><stop offset="0.45" stop-color="#F4B23E"/>'
            '<stop offset="1" stop-color="#E4902A"/></linearGradient>\n'
            '<filter id="soft3" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="3"/></filter>\n'
            + paint_clip(d, WAX_BAND))
    s0, s1, s2 = mirror_pt((66, 60), right), mirror_pt((52, 300), right), mirror_pt((88, 500), right)
    t0, t1, t2 = mirror_pt((150, 80), right), mirror_pt((170, 260), right), mirror_pt((140, 470), right)
    swirls = []
    for _ in range(9):
        x, y = rnd.uniform(40, 180), rnd.uniform(70, 480)
        swirls.append(f'<path d="M {x:.0f} {y:.0f} q 18 -14 34 0 q 16 14 32 0" fill="none" stroke="#D9861C" '
                      f'stroke-width="3" stroke-linecap="round" opacity="0.35"/>')
    body = ('<g clip-path="url(#leg)"><g clip-path="url(#band)">\n'
            f'<rect x="0" y="0" width="{W}" height="{H}" fill="url(#wax)"/>\n'
            + "\n".join(swirls) + "\n"
            f'<path d="M {s0[0]} {s0[1]} Q {s1[0]} {s1[1]} {s2[0]} {s2[1]}" fill="none" stroke="#FFFFFF" '
            'stroke-width="12" stroke-linecap="round" opacity="0.45" filter="url(#soft3)"/>\n'
            f'<path d="M {t0[0]} {t0[1]} Q {t1[0]} {t1[1]} {t2[0]} {t2[1]}" fill="none" stroke="#FFF3C8" '
            'stroke-width="5" stroke-linecap="round" opacity="0.6"/>\n'
            f'<path d="{WAX_BAND}" fill="none" stroke="#C9781A" stroke-width="4" opacity="0.55"/>\n'
            '</g></g>\n')
    return svg("Wax layer (WaxLeftLeg / WaxRightLeg, tag \"Wax\"): warm honey wax spread over the shin; a paint layer "
               "the wax tool paints in from a faint preview.", body, defs)


def leg_foam(right, rnd):
    d = path_d(OUTLINE, right)
    poly = polygon(OUTLINE, right)
    defs = ('<radialGradient id="foam" cx="0.5" cy="0.5" r="0.7"><stop offset="0" stop-color="#FFFFFF"/>'
            '<stop offset="0.8" stop-color="#F7FBFE"/><stop offset="1" stop-color="#E4EEF6"/></radialGradient>\n'
            + paint_clip(d, FOAM_BAND))
    bubbles = []
    for _ in range(150):
        x, y = rnd.uniform(0, W), rnd.uniform(14, 552)
        if not inside(poly, x, y):
            continue
        r = rnd.uniform(3, 11)
        bubbles.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r:.1f}"/>')
    glints = []
    for _ in range(40):
        x, y = rnd.uniform(20, 200), rnd.uniform(30, 540)
        glints.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{rnd.uniform(1.5, 3):.1f}"/>')
    body = ('<g clip-path="url(#leg)"><g clip-path="url(#band)">\n'
            f'<rect x="0" y="0" width="{W}" height="{H}" fill="url(#foam)"/>\n'
            '<g fill="#FFFFFF" stroke="#CFDDEA" stroke-width="1.6">\n' + "\n".join(bubbles) + "\n</g>\n"
            '<g fill="#FFFFFF">\n' + "\n".join(glints) + "\n</g>\n"
            f'<path d="{FOAM_BAND}" fill="none" stroke="#D5E2EE" stroke-width="5"/>\n'
            '</g></g>\n')
    return svg("Shaving foam (FoamLeftLeg / FoamRightLeg, tag \"waxfoam\"): painted on with the foam, rubbed off by "
               "the razor. Same texels as the rashes layer.", body, defs)


def leg_rash(right, rnd):
    d = path_d(OUTLINE, right)
    poly = polygon(OUTLINE, right)
    defs = ('<radialGradient id="spot"><stop offset="0" stop-color="#E0404C"/><stop offset="0.55" stop-color="#EE7178"/>'
            '<stop offset="1" stop-color="#F5A4A0" stop-opacity="0"/></radialGradient>\n'
            f'<clipPath id="leg"><path d="{d}"/></clipPath>\n')
    spots = []
    placed = []
    tries = 0
    while len(placed) < 22 and tries < 2000:
        tries += 1
        x, y = rnd.uniform(20, 200), rnd.uniform(110, 520)
        if not inside(poly, x, y, 14) or any((x - a) ** 2 + (y - b) ** 2 < 26 ** 2 for a, b in placed):
            continue
        placed.append((x, y))
        r = rnd.uniform(6, 10)
        spots.append(f'<circle cx="{x:.1f}" cy="{y:.1f}" r="{r:.1f}" fill="url(#spot)"/>'
                     f'<circle cx="{x - r * 0.3:.1f}" cy="{y - r * 0.35:.1f}" r="{r * 0.22:.1f}" fill="#FFFFFF" opacity="0.7"/>')
    body = '<g clip-path="url(#leg)">\n' + "\n".join(spots) + "\n</g>\n"
    return svg("Razor bumps (rashLeftLeg / rashRightLeg): little red spots, shown once the leg's foam is done.",
               body, defs)


def leg_rashes(right, rnd):
    d = path_d(OUTLINE, right)
    poly = polygon(OUTLINE, right)
    defs = ('<filter id="soft10" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="10"/></filter>\n'
            + paint_clip(d, FOAM_BAND))
    blotches = []
    for _ in range(9):
        while True:
            x, y = rnd.uniform(30, 190), rnd.uniform(80, 500)
            if inside(poly, x, y, 16):
                break
        blotches.append(f'<ellipse cx="{x:.0f}" cy="{y:.0f}" rx="{rnd.uniform(20, 34):.0f}" ry="{rnd.uniform(26, 44):.0f}" '
                        'fill="#E8505A" opacity="0.32" filter="url(#soft10)"/>')
    body = ('<g clip-path="url(#leg)"><g clip-path="url(#band)">\n'
            f'<rect x="0" y="0" width="{W}" height="{H}" fill="#F07C7C" opacity="0.2"/>\n'
            + "\n".join(blotches) + "\n</g></g>\n")
    return svg("Razor redness (tag \"rashes\"): a blush over the shaved skin that the rash cream rubs away. Same texels "
               "as the foam layer.", body, defs)


def leg_cream(right, rnd):
    d = path_d(OUTLINE, right)
    defs = ('<linearGradient id="cream" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#FFFDFD"/>'
            '<stop offset="0.6" stop-color="#FDEFF3"/><stop offset="1" stop-color="#F8DCE6"/></linearGradient>\n'
            + paint_clip(d, CREAM_BAND))
    swirls = []
    for i in range(14):
        x, y = rnd.uniform(20, 170), 40 + i * 36 + rnd.uniform(-8, 8)
        swirls.append(f'<path d="M {x:.0f} {y:.0f} c 14 -16 34 -16 44 0 c 8 14 -10 22 -20 12" fill="none" '
                      f'stroke="#F2C3D2" stroke-width="{rnd.uniform(4, 6):.1f}" stroke-linecap="round" opacity="0.75"/>')
    shines = []
    for i in range(10):
        x, y = rnd.uniform(30, 180), rnd.uniform(40, 530)
        shines.append(f'<path d="M {x:.0f} {y:.0f} q 10 -4 18 -12" fill="none" stroke="#FFFFFF" stroke-width="4" '
                      'stroke-linecap="round" opacity="0.9"/>')
    body = ('<g clip-path="url(#leg)"><g clip-path="url(#band)">\n'
            f'<rect x="0" y="0" width="{W}" height="{H}" fill="url(#cream)"/>\n'
            + "\n".join(swirls) + "\n" + "\n".join(shines) + "\n"
            f'<path d="{CREAM_BAND}" fill="none" stroke="#F0C6D4" stroke-width="4"/>\n'
            '</g></g>\n')
    return svg("Rash cream (ShineLeftLeg / ShineRightLeg, tag \"rashremover\"): soothing pink cream painted on with "
               "the rash cream and buffed away with the shiner.", body, defs)


LAYERS = {"base": leg_base, "hairs": leg_hairs, "dull": leg_dull, "wax": leg_wax, "foam": leg_foam,
          "rash": leg_rash, "rashes": leg_rashes, "cream": leg_cream}


def main():
    os.makedirs(OUT, exist_ok=True)
    for side in ("left", "right"):
        for name, draw in LAYERS.items():
            rnd = random.Random(f"{side}-{name}")
            with open(os.path.join(OUT, f"leg_{side}_{name}.svg"), "w") as f:
                f.write(draw(side == "right", rnd))
    print(f"wax_legs: {2 * len(LAYERS)} leg layers in content/art/wax/")


if __name__ == "__main__":
    main()
