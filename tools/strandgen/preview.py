#!/usr/bin/env python3
"""Draws a generated head over its client's picture as an SVG (then PNG with rsvg-convert), so a
layout can be judged before the game runs it.

Usage: preview.py DESCRIPTION.json CLIENT OUT.png     (CLIENT: the art prefix, e.g. girl, man, cat)
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import strandgen  # noqa: E402

ART = os.path.abspath(strandgen.ART)


def px(x, y):
    return 540 + x * 100, 960 - y * 100


def png(svg):
    out = os.path.join(tempfile.gettempdir(), "strandgen_" + os.path.basename(svg)[:-4] + ".png")
    subprocess.run(["rsvg-convert", svg, "-o", out], check=True)
    return out


def main():
    desc_path, client, out = sys.argv[1:4]
    desc = strandgen.load(desc_path)
    strands = strandgen.generate(desc)
    tmp = tempfile.mkdtemp()
    filled = {}

    def strand_file(sprite):
        key = sprite["svg"]
        if key not in filled:
            text = open(os.path.join(ART, os.path.basename(key))).read()
            for k, v in sprite["fill"].items():
                text = text.replace(k, v)
            path = os.path.join(tmp, os.path.basename(key))
            open(path, "w").write(text)
            filled[key] = png(path)
        return filled[key], 100.0 / sprite.get("ppu", 100.0)

    def art(name):
        return png(os.path.join(ART, name + ".svg"))

    def layer(s):
        return s["components"][0]["sorting_order"]

    parts = [f'<image href="{os.path.basename(art("salon_bg"))}" x="0" y="0" width="1080" height="1920"/>',
             f'<image href="{os.path.basename(art("chair"))}" x="190" y="700"/>']
    back = [s for s in strands if layer(s) < -30]
    front = [s for s in strands if layer(s) >= -30]

    def draw(ss):
        for s in ss:
            f, sc = strand_file(s["components"][0]["sprite"])
            x, y = px(*s["position"][:2])
            w = 24 * sc
            parts.append(f'<g transform="translate({x:.1f} {y:.1f}) rotate({-s["rotation"][2]:.1f}) '
                         f'scale({s["scale"][0]} {s["scale"][1]:.3f})"><image href="{os.path.basename(f)}" x="{-w / 2}" y="0" '
                         f'transform="scale({sc})"/></g>')
    draw(back)
    parts.append(f'<image href="{os.path.basename(art(client + "_body"))}" x="160" y="840"/>')
    parts.append(f'<image href="{os.path.basename(art(client + "_head"))}" x="280" y="499"/>')
    parts.append(f'<image href="{os.path.basename(art(client + "_eyes_open"))}" x="280" y="499"/>')
    parts.append(f'<image href="{os.path.basename(art(client + "_mouth_simple"))}" x="280" y="499"/>')
    draw(front)
    svg = os.path.join(tempfile.gettempdir(), "strandgen_preview.svg")
    open(svg, "w").write('<svg xmlns="http://www.w3.org/2000/svg" width="1080" height="1920">' +
                         "".join(parts) + "</svg>")
    subprocess.run(["rsvg-convert", svg, "-o", out], check=True)


if __name__ == "__main__":
    main()
