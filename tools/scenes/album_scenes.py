#!/usr/bin/env python3
"""Writes the album scene (a book of photo pages) and its animations as JSON.

Run from the repository root: python3 tools/scenes/album_scenes.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from shell_scenes import ART as SHELL, button, camera, full, image, obj, round_button, rt, save, text, wide_button  # noqa: E402

ALBUM = "art/album/"

SPINE_X = -4.3       # world x of the book's spine
BOOK_Y = 1.25        # world y of the book's centre (the banner takes the bottom of the screen)
BOOK_SCALE = 0.9
SLOT_SCALE = 0.3     # a screen-sized photo (10.8 x 19.2 units) shrunk into a slot
SLOTS = [(2.45, 3.1), (6.85, 3.1), (2.45, -3.5), (6.85, -3.5)]  # page-local slot centres
PAGE_W, PAGE_H = 9.2, 14.2


def sprite(svg, order=0, layer="Default", ppu=100, pivot=None, scale=None, max_scale=None, **kw):
    desc = {"svg": svg, "ppu": ppu}
    if pivot:
        desc["pivot"] = list(pivot)
    if scale:
        desc["scale"] = scale
    if max_scale:
        desc["max_scale"] = max_scale
    c = {"type": "SpriteRenderer", "sprite": desc, "sorting_layer": layer, "sorting_order": order}
    c.update(kw)
    return c


def world(name, components, children=None, position=(0, 0), scale=None, active=True):
    o = obj(name, components, children, active=active, position=[position[0], position[1], 0])
    if scale is not None:
        o["scale"] = [scale, scale, 1]
    return o


def page_template():
    P = "/PageTemplate/"
    slots = []
    for i, (x, y) in enumerate(SLOTS):
        s = f"{P}Slot{i}/"
        slots.append(world(f"Slot{i}", [], [
            world("Frame", [sprite(ALBUM + "slot_frame.svg", scale=SLOT_SCALE)], position=(0, -0.05)),
            world("Photo", [
                sprite(ALBUM + "loading.svg", scale=SLOT_SCALE),
                {"type": "SSRetrive", "enabled": False, "time": round(0.15 + 0.1 * i, 2),
                 "default_image": {"svg": ALBUM + "empty_slot.svg", "ppu": 100, "scale": SLOT_SCALE * 0.8},
                 "loading": {"svg": ALBUM + "loading.svg", "ppu": 100, "scale": SLOT_SCALE},
                 "pagemanager": "/PageTemplate", "hover": s + "Hover",
                 "PageNo_Text": f"{P}Label/Number{i}"},
                {"type": "BoxCollider2D", "enabled": False, "size": [10.8, 19.2]},
                {"type": "Animation", "enabled": False, "clips": ["animations/album/PhotoIn.anim.json"],
                 "play_automatically": True},
            ]),
            world("Corners", [], [
                world(f"Corner{k}", [sprite(ALBUM + "corner.svg", scale=SLOT_SCALE, flip_x=fx, flip_y=fy)],
                      position=(cx, cy))
                for k, (fx, fy, cx, cy) in enumerate([(False, False, -4.85, 8.9), (True, False, 4.85, 8.9),
                                                      (False, True, -4.85, -8.9), (True, True, 4.85, -8.9)])]),
            world("Hover", [sprite(ALBUM + "hover.svg", scale=SLOT_SCALE)], active=False),
        ], position=(x, y), scale=SLOT_SCALE))
    numbers = []
    for i, (x, y) in enumerate(SLOTS):
        # Canvas pixels: 920 x 1420, origin top-left; a slot's number sits under its frame.
        cx, cy = x * 100, (PAGE_H / 2 - y + 3.25) * 100
        numbers.append(obj(f"Number{i}", [rt((cx, cy), (200, 70), (0, 0)), text("", 46, "#b05a86", True)]))
    label = obj("Label", [{"type": "Canvas", "world_space": True, "reference_resolution": [920, 1420],
                           "world_units_per_pixel": 0.01}],
                [obj("PageNo", [rt((460, 1385), (400, 60), (0, 0)), text("", 40, "#9a7b8e", True)])] + numbers,
                position=[PAGE_W / 2, 0, 0])
    manager = {"type": "NewPageManager",
               "SortingLayerOrder_1": [P + "Paper"],
               "SortingLayerOrder_2": [f"{P}Slot{i}/Frame" for i in range(4)],
               "SortingLayerOrder_3": [f"{P}Slot{i}/Photo" for i in range(4)],
               "SortingLayerOrder_4": [f"{P}Slot{i}/Corners/Corner{k}" for i in range(4) for k in range(4)],
               "MasksLayerOrder": [],
               "hover": [f"{P}Slot{i}/Hover" for i in range(4)],
               "PageText": P + "Label", "page_no": P + "Label/PageNo"}
    return world("PageTemplate", [manager], [
        world("Paper", [sprite(ALBUM + "page.svg", pivot=(0, 0.5))]),
    ] + slots + [label], position=(0.36, 0), active=False)


def disabled(button_obj):
    """The same button, not interactable until the album says so."""
    for c in button_obj["components"]:
        if c["type"] == "Button":
            c["interactable"] = False
    return button_obj


def album():
    A = "/AlbumController"
    book = world("Book", [{"type": "Animation", "clips": ["animations/album/AlbumStart.anim.json"],
                           "play_automatically": False}], [
        world("Cover", [sprite(ALBUM + "book_back.svg", order=0)], position=(0.15, 0)),
        world("Pages", [], position=(SPINE_X, 0)),
        world("Spring", [sprite(ALBUM + "spring.svg", order=5000)], position=(SPINE_X, 0)),
    ], position=(0, BOOK_Y), scale=BOOK_SCALE)
    background = world("Background", [sprite(ALBUM + "album_bg.svg", layer="Background", max_scale=0.5)])
    canvas = obj("Canvas", [{"type": "Canvas"}, full()], [
        obj("TitleBack", [rt((0, 130), (560, 120), (0.5, 0)), image(SHELL + "btn_wide.svg", raycast=False)], [
            obj("Title", [rt((0, -4), (520, 100)), text("My Album", 58, "#ffffff", True)]),
        ]),
        round_button("HomeBtn", "icon_home.svg", A, "home", (120, 130), 170, (0, 0)),
        disabled(round_button("PrevBtn", "../album/icon_prev.svg", A, "Prev_btn", (130, -290), 170, (0, 1))),
        round_button("NextBtn", "../album/icon_next.svg", A, "Next_btn", (-130, -290), 170, (1, 1)),
        wide_button("NextClient", "Next client", A, "AlbumPhoto", (0, -290), False, (520, 150))
        | {"components": [rt((0, -290), (520, 150), (0.5, 1)), image(SHELL + "btn_wide.svg"),
                          button(A, "AlbumPhoto")]},
        obj("TutHand", [rt((250, -235), (150, 180), (0.5, 1)), image(ALBUM + "hand.svg", raycast=False),
                        {"type": "Animation", "clips": ["animations/album/HandTap.anim.json"],
                         "play_automatically": True}]),
    ])
    controller = obj("AlbumController", [{
        "type": "AlbumManagerGeneric", "page": "/PageTemplate", "page_parent": "/Book/Pages",
        "Next_Btn": "/Canvas/NextBtn", "Prev_Btn": "/Canvas/PrevBtn", "tut_hand": "/Canvas/TutHand",
        "Spring": "/Book/Spring", "album_anim": "/Book"}])
    save("scenes/Album.json", {"objects": [camera("#f6d6e4"), background, book, page_template(), canvas,
                                           controller]})


def animations():
    save("animations/album/AlbumStart.anim.json", {
        "length": 0.6, "loop": False,
        "curves": [{"path": "", "property": "scale",
                    "keys": [[0, [0.77, 0.77, 1]], [0.35, [0.93, 0.93, 1]], [0.6, [BOOK_SCALE, BOOK_SCALE, 1]]]}]})
    save("animations/album/PhotoIn.anim.json", {
        "length": 0.35, "loop": False,
        "curves": [{"path": "", "property": "scale",
                    "keys": [[0, [0.6, 0.6, 1]], [0.2, [1.06, 1.06, 1]], [0.35, [1, 1, 1]]]}]})
    save("animations/album/HandTap.anim.json", {
        "length": 1.0, "loop": True,
        "curves": [{"path": "", "property": "scale",
                    "keys": [[0, [1, 1, 1]], [0.5, [0.85, 0.85, 1]], [1.0, [1, 1, 1]]]}]})


if __name__ == "__main__":
    album()
    animations()
