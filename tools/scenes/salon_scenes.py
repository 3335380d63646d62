#!/usr/bin/env python3
"""Writes the hair salon scenes (the eleven clients of CLIENTS), their prefabs and animations as JSON.

Run from anywhere: python3 tools/scenes/salon_scenes.py [SCENE...]   (no scene: all of them)
The strands come from tools/strandgen (heads/<client>.json) and the feedback's prefabs (foam, the
shower's water, sparkles) from feedback_scenes.py; everything else is laid out here.
The JSON files under content/ are what the game loads.

World space: the camera shows 10.8 x 19.2 units (100 reference pixels a unit), y up, centre (0, 0).
"""
import json
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "strandgen"))
import strandgen  # noqa: E402
from shell_scenes import action, full, half, image, obj, particles, rt, save, text  # noqa: E402
from photo_scenes import add_photo_shoot, snap_frame  # noqa: E402
import feedback_scenes  # noqa: E402

CONTENT = os.path.join(HERE, "..", "..", "content")
SALON = "art/salon/"
SHELL = "art/shell/"
CTRL = "/HairControllManager"
ANIM = "animations/salon/"


def art(name, fallback=None):
    """A content path of a picture, or the fallback while the picture is not drawn yet."""
    if os.path.exists(os.path.join(CONTENT, name)) or fallback is None:
        return name
    return fallback


def sprite(svg, pivot=None, ppu=None, fill=None):
    """A sprite description; `ppu` other than 100 draws the picture smaller or larger in the world."""
    d = {"svg": svg}
    if pivot:
        d["pivot"] = list(pivot)
    if ppu:
        d["ppu"] = ppu
    if fill:
        d["fill"] = fill
    return d if len(d) > 1 else svg


def renderer(spr, order, layer="Default", color=None, enabled=True):
    c = {"type": "SpriteRenderer", "sprite": spr, "sorting_layer": layer, "sorting_order": order}
    if color:
        c["color"] = color
    if not enabled:
        c["enabled"] = False
    return c


def world(px, py):
    """Reference pixel (top-left origin, y down) to world units."""
    return [round((px - 540) / 100, 4), round((960 - py) / 100, 4), 0]


def colour_fill(name):
    return strandgen.colour_table()[name]


DYES = strandgen.COLOUR_ORDER  # dye colour names by selectedcolour value
# Dye number n (button index) -> (selectedcolour name, tools-animator bool, free)
DYE_BUTTONS = [
    ("darkbrown", "BrownColourBottle", True),
    ("lightbrown", "LightBrownBottle", False),
    ("Grey", "GreyColourBottle", False),
    ("UncleHair", "uncleColour", True),
    ("Yellow", "YellowColour", False),
    ("Skyblue", "skybluecolour", False),
    ("YellowBrown", "yellowbrowncolour", True),
    ("BluePurple", "bluepurplecolour", True),
    ("GreenYellowBrown", "greenyellowbrowncolour", False),
    ("lightpurpleblue", "lightpurplebluecolour", False),
    ("pinkblue", "pinkbluecolour", True),
    ("redyellow", "redyellowcolour", False),
    ("yelloworange", "yelloworangecolour", False),
]
SMOKE_FIELDS = {
    "darkbrown": "PaintSmokeParticalDarkBrown", "Grey": "PaintSmokeParticalGrey",
    "lightbrown": "PaintSmokeParticalLightBrown", "UncleHair": "smokeuncle", "Yellow": "smokeyellow",
    "Skyblue": "smokeskyblue", "YellowBrown": "smokeyellowbrown", "BluePurple": "smokebluepurple",
    "GreenYellowBrown": "smokegreenyellowbrown", "lightpurpleblue": "smokelightpurpleblue",
    "pinkblue": "smokepinkblue", "redyellow": "smokeredyellow", "yelloworange": "smokeyelloworange",
}

# Tool pictures drawn under the finger: (object name, svg, working point in svg pixels, svg size,
# tools-animator bool, trail (field, svg) or None).
TOOLS = [
    ("Brush", "tool_brush.svg", (100, 92), (200, 300), "HairBrush", ("HairBrushTrail", "trail_brush.svg")),
    ("Scissors", "tool_scissors.svg", (110, 120), (220, 300), "Sessor", ("CuttingTrail", "trail_scissors.svg")),
    ("Towel", "tool_towel.svg", (130, 110), (260, 220), "Towel", ("TowelTrail", "trail_towel.svg")),
    ("ShampooBottle", "tool_shampoo.svg", (36, 34), (180, 300), "Shampoo", None),
    ("GrowSpray", "tool_growspray.svg", (22, 44), (200, 300), "HairGrow", None),
    ("Razor", "tool_razor.svg", (110, 44), (220, 300), "Razer", None),
    ("Trimmer", "tool_trimmer.svg", (90, 28), (180, 300), "Machine", ("MachineTrial", "trail_trimmer.svg")),
    ("Straightener", "tool_straightener.svg", (100, 70), (200, 320), "HairStraightner", None),
    ("Curler", "tool_curler.svg", (100, 80), (200, 320), "HairCurler", None),
]
TOOL_SCALE = 0.6
CHARACTER_BOOLS = ["Gamestart", "movement1", "HairBrush", "Cutting", "Growing", "Towel", "Hairdryer",
                   "Colouring", "Ironing", "Machine", "Shower"]
TOOLS_BOOLS = ["Dryer", "Towel", "HairBrush", "HairGrow", "Sessor", "HairStraightner", "HairCurler", "Machine",
               "Razer", "Shampoo", "Shower"] + [b for _, b, _ in DYE_BUTTONS]

# Tool bar pages: (button name, icon, handler, lock field prefix or None, button-hand field or None)
PAGES = [
    [("HairBrush_btn", "tool_brush.svg", "HairBrushController_Btn", None, None),
     ("Scissors_btn", "tool_scissors.svg", "CuttingController_Btn", None, None),
     ("Towel_btn", "tool_towel.svg", "TowelingController_Btn", None, "TowelBtnHand_tut"),
     ("Shampoo_btn", "tool_shampoo.svg", "Shampoo_btn", None, "ShampooBtnHand_tut"),
     ("Shower_btn", "tool_shower.svg", "Shower_btn", None, "ShowerBtnHand_tut"),
     ("HairDryer_btn", "tool_dryer.svg", "dryerController_Btn", "HairDryer", "HandHairDryertut")],
    [("GrowSpray_btn", "tool_growspray.svg", "GrowingController_Btn", None, "HandHairGrowtut"),
     ("Razer_btn", "tool_razor.svg", "shaving_btn", "Razer", "HandRazertut"),
     ("Machine_btn", "tool_trimmer.svg", "machine_Btn", "Machine", "HandMachinetut")],
    [("Curler_btn", "tool_curler.svg", "TwistedHairs_Btn", "curler", "HandCurlertut"),
     ("Straightner_btn", "tool_straightener.svg", "StraightHairs_Btn", "Straigtner", "HandStarightnertut")],
]

# The clients: scene, client number, art prefix, head description, and a few per-client values.
# "under" lists pictures drawn on the head under the face pieces (a beard's shade) and "over"
# pictures drawn over them (glasses): (object name, file under art/salon, sorting order).
CLIENTS = {
    "GirlHair": {"number": 4, "art": "girl", "head": "girl.json", "background": "#f6d6e4",
                 "dryer_degrees": 72, "dryer_base": -90},
    "UncleHair": {"number": 8, "art": "uncle", "head": "uncle.json", "background": "#dfe8f4",
                  "dryer_degrees": 36, "dryer_base": -90,
                  "under": [("BeardLine", "uncle_beard.svg", -26)],
                  "over": [("Glasses", "uncle_glasses.svg", -24)]},
    "ManHair": {"number": 6, "art": "man", "head": "man.json", "background": "#dcefe9",
                "dryer_degrees": 36, "dryer_base": -90,
                "under": [("BeardLine", "man_beardline.svg", -26)]},
    "GirlHair1": {"number": 12, "art": "girl1", "head": "girl1.json", "background": "#fdf3d2",
                  "dryer_degrees": 72, "dryer_base": -90},
    "GirlHair2": {"number": 11, "art": "girl2", "head": "girl2.json", "background": "#e3e6f6",
                  "dryer_degrees": 72, "dryer_base": -90},
    "GirlHair3": {"number": 5, "art": "girl3", "head": "girl3.json", "background": "#fbe6d4",
                  "dryer_degrees": 72, "dryer_base": -90},
    "GirlHair4": {"number": 3, "art": "girl4", "head": "girl4.json", "background": "#efe4f6",
                  "dryer_degrees": 72, "dryer_base": -90},
    "GirlHair5": {"number": 2, "art": "girl5", "head": "girl5.json", "background": "#fde6d6",
                  "dryer_degrees": 36, "dryer_base": -90},
    "GirlHair6": {"number": 7, "art": "girl6", "head": "girl6.json", "background": "#f9e0dc",
                  "dryer_degrees": 36, "dryer_base": -90},
    "CatHair": {"number": 10, "art": "cat", "head": "cat.json", "background": "#fdeedd",
                "dryer_degrees": 36, "dryer_base": -90},
    "DogHair": {"number": 9, "art": "dog", "head": "dog.json", "background": "#e6f1ea",
                "dryer_degrees": 36, "dryer_base": -90},
}

# The bottom of the screen is the ad framework's banner: the bars sit above it.
BANNER_SPACE = 140
HEAD_CENTRE = world(540, 799)      # the head pictures (520 x 600) are centred here
BODY_CENTRE = world(540, 1290)     # body 760 x 900 at (160, 840)
CHAIR_CENTRE = world(540, 1050)    # chair 700 x 700 at (190, 700)
PUPILS_CENTRE = [0, round(HEAD_CENTRE[1] + (300 - 278) / 100, 4), 0]


# ---- animations --------------------------------------------------------------------------------

def bool_any_transitions(params, states_for):
    """Transitions from any state: each bool shows its state; all bools false shows Idle."""
    tr = []
    for p, state in states_for:
        tr.append({"from": "any", "to": state, "conditions": [[p, "if"]]})
    tr.append({"from": "any", "to": "Idle", "conditions": [[p, "ifnot"] for p, _ in states_for]})
    return tr


def tools_animations():
    """The tools animator: one state per tool and dye showing its picture under the finger."""
    pictures = [name for name, *_ in TOOLS] + ["Dryer", "Bottles"]
    states = {"Idle": {"clip": ANIM + "tools_idle.anim.json"}}
    curves_idle = [{"path": p, "property": "active", "keys": [[0, False]], "step": True} for p in
                   ["TouchProbe/" + n for n, *_ in TOOLS] + ["Dryer"] + [f"TouchProbe/Bottles/{d}" for d, _, _ in DYE_BUTTONS]]
    save("animations/salon/tools_idle.anim.json", {"length": 0.1, "loop": False, "curves": curves_idle})
    entries = []

    def clip(state, show):
        curves = []
        for c in curves_idle:
            curves.append(dict(c, keys=[[0, c["path"] == show]]))
        save(f"animations/salon/tools_{state}.anim.json", {"length": 0.1, "loop": False, "curves": curves})
        states[state] = {"clip": ANIM + f"tools_{state}.anim.json"}

    for name, _, _, _, flag, _ in TOOLS:
        clip(name, "TouchProbe/" + name)
        entries.append((flag, name))
    clip("Dryer", "Dryer")
    entries.append(("Dryer", "Dryer"))
    clip("Shower", "")  # the shower head is its own object
    entries.append(("Shower", "Shower"))
    for dye, flag, _ in DYE_BUTTONS:
        clip("Dye_" + dye, f"TouchProbe/Bottles/{dye}")
        entries.append((flag, "Dye_" + dye))
    params = {p: "bool" for p in TOOLS_BOOLS}
    save("animations/salon/tools.controller.json", {
        "parameters": params, "default": "Idle", "states": states,
        "transitions": bool_any_transitions(params, entries)})
    del pictures


def character_animations(prefix):
    """The client's animator: the entrance, sitting still, and a little wriggle while a tool works."""
    body_y = BODY_CENTRE[1]
    save(f"animations/salon/{prefix}_enter.anim.json", {
        "length": 1.0, "loop": False,
        "curves": [{"path": "", "property": "local_position",
                    "keys": [[0, [0, -6, 0]], [0.7, [0, 0.25, 0]], [1.0, [0, 0, 0]]]}]})
    # Before the entrance the client waits below the screen.
    save(f"animations/salon/{prefix}_away.anim.json", {
        "length": 0.1, "loop": False,
        "curves": [{"path": "", "property": "local_position", "keys": [[0, [0, -12, 0]]]}]})
    save(f"animations/salon/{prefix}_sit.anim.json", {
        "length": 0.4, "loop": False,
        "curves": [{"path": "", "property": "local_position", "keys": [[0, [0, 0, 0]]]}]})
    # An ambient clip: the wriggle moves with the breathing and the hair's sway, so the frames
    # between their steps redraw only the hair the tool moves.
    save(f"animations/salon/{prefix}_work.anim.json", {
        "length": 0.8, "loop": True, "ambient": True,
        "curves": [{"path": "Body", "property": "local_position",
                    "keys": [[0, [0, body_y, 0]], [0.2, [0.04, body_y + 0.03, 0]], [0.4, [0, body_y, 0]],
                             [0.6, [-0.04, body_y + 0.03, 0]], [0.8, [0, body_y, 0]]]}]})
    tools = CHARACTER_BOOLS[2:]
    transitions = [{"from": "any", "to": "Working", "conditions": [[t, "if"]]} for t in tools]
    transitions += [
        {"from": "Working", "to": "Sitting", "conditions": [[t, "ifnot"] for t in tools]},
        {"from": "Hidden", "to": "Entering", "conditions": [["Gamestart", "if"]]},
        {"from": "Entering", "to": "Sitting", "conditions": [["movement1", "if"]], "exit_time": 0.99},
        {"from": "Hidden", "to": "Sitting", "conditions": [["movement1", "if"]]},
    ]
    save(f"animations/salon/{prefix}.controller.json", {
        "parameters": {p: "bool" for p in CHARACTER_BOOLS}, "default": "Hidden",
        "states": {"Hidden": {"clip": ANIM + f"{prefix}_away.anim.json"}, "Entering": {"clip": ANIM + f"{prefix}_enter.anim.json"},
                   "Sitting": {"clip": ANIM + f"{prefix}_sit.anim.json"},
                   "Working": {"clip": ANIM + f"{prefix}_work.anim.json"}},
        "transitions": transitions})


def small_animations():
    # Attention pulse of the tool bar's page arrows.
    save("animations/salon/arrow_pulse.anim.json", {
        "length": 0.8, "loop": True,
        "curves": [{"path": "", "property": "scale",
                    "keys": [[0, [1, 1, 1]], [0.4, [1.15, 1.15, 1]], [0.8, [1, 1, 1]]]}]})


# ---- scene pieces -------------------------------------------------------------------------------

def ui_hidden(o):
    o["active"] = False
    return o


def hand(name, pos, size=160, anchor=(0.5, 0.5), kind="point"):
    """A tutorial hand; its fingertip is at `pos`, and it rubs to and fro there ("rub") or taps at
    it ("point")."""
    x, y = pos
    if kind == "rub":
        keys = [[0, [x - 140, y]], [0.8, [x + 140, y + 50]], [1.6, [x - 140, y]]]
        length = 1.6
    else:
        keys = [[0, [x, y]], [0.45, [x + 12, y + 28]], [0.9, [x, y]]]
        length = 0.9
    clip = f"{ANIM}hand_{name}.anim.json"
    save(clip, {"length": length, "loop": True,
                "curves": [{"path": "", "property": "RectTransform.anchored_position", "keys": keys}]})
    return obj(name, [rt(pos, (size * 170 / 210, size), anchor, pivot=(0.18, 0.086)),
                      image(SALON + "hand_tutorial.svg", raycast=False),
                      {"type": "Animation", "clips": [clip], "clip": clip, "play_automatically": True}],
               active=False)


def round_btn(name, icon, method, pos, size=150, anchor=(0.5, 0.5), target=CTRL, down=True, children=(),
              icon_grey=False, back=SALON + "btn_tool.svg", icon_size=0.74, chosen_mark=None):
    """A round tool button; with `chosen_mark` (the button's own path) its "Chosen" background shows
    while its tool is in hand."""
    key = "on_pointer_down" if down else "on_click"
    actions = [action(target, method)] if method else []
    icon_comps = [rt((0, 0), (size * icon_size, size * icon_size)), image(icon, raycast=False, preserve_aspect=True)]
    bg_comps = [rt((0, 0), (size, size)), image(back, raycast=False)]
    if icon_grey:
        icon_comps.append({"type": "Grayscale", "on": True})
        bg_comps.append({"type": "Grayscale", "on": True})
    comps = [rt(pos, (size, size), anchor), image(None, "#00000000"), {"type": "Button", key: actions}]
    kids = [obj("Back", bg_comps)]
    if chosen_mark:
        comps.append({"type": "ChosenToolMark", "Highlight": chosen_mark + "/Chosen"})
        kids.append(obj("Chosen", [rt((0, 0), (size, size)), image(SALON + "btn_tool_selected.svg", raycast=False)],
                        active=False))
    return obj(name, comps, kids + [obj("Icon", icon_comps)] + list(children))


def tool_bar():
    """The paged tool bar at the bottom of the screen (screen 0, 1, 2)."""
    pages = []
    items = {}
    for p, page in enumerate(PAGES):
        buttons = []
        n = len(page)
        for i, (name, icon, method, lock, hand_field) in enumerate(page):
            x = (i - 2.5) * 156
            kids = []
            if lock:
                kids.append(obj("Lock", [rt((46, 44), (58, 69)), image(SALON + "padlock.svg", raycast=False)]))
            if hand_field:
                kids.append(hand(hand_field, (12, 8), 140))
            base = f"/Canvas/ToolBar/Viewport/Content/Page{p}/{name}"
            b = round_btn(name, SALON + icon, method, (x, 10), 152, children=kids, icon_grey=bool(lock),
                          chosen_mark=base)
            buttons.append(b)
            if lock:
                items[lock] = ([base + "/Back", base + "/Icon"], base + "/Lock")
        pages.append(obj(f"Page{p}", [rt((0, 0), (1080, 0), (0, 0), (0, 1))], buttons))
    arrows = [
        obj("Previous", [rt((40, 10), (80, 102), (0, 0.5)), image(SALON + "btn_arrow_prev.svg"),
                         {"type": "Button", "on_click": [action("/Canvas/ToolBar/Viewport", "PreviousScreen")]},
                         {"type": "Animation", "clips": [ANIM + "arrow_pulse.anim.json"], "clip": ANIM + "arrow_pulse.anim.json",
                          "play_automatically": True}]),
        obj("Next", [rt((-40, 10), (80, 102), (1, 0.5)), image(SALON + "btn_arrow_next.svg"),
                     {"type": "Button", "on_click": [action("/Canvas/ToolBar/Viewport", "NextScreen")]},
                     {"type": "Animation", "clips": [ANIM + "arrow_pulse.anim.json"], "clip": ANIM + "arrow_pulse.anim.json",
                          "play_automatically": True}]),
    ]
    bar = obj("ToolBar", [rt((0, -150 - BANNER_SPACE), (1080, 300), (0.5, 1)), image(SALON + "toolbar_bg.svg")], [
        obj("Viewport", [rt((0, 0), (944, 300)), {"type": "RectMask"},
                         {"type": "ScrollSnap", "content": "/Canvas/ToolBar/Viewport/Content",
                          "next_button": "/Canvas/ToolBar/Next", "previous_button": "/Canvas/ToolBar/Previous",
                          "transition_seconds": 0.25}], [
            obj("Content", [rt((0, 0), (0, 0), (0, 0), (0, 1))], pages)]),
    ] + arrows)
    return bar, items


def dye_bar(scene):
    """The dye bottles: page 1 holds dyes 0 to 6, page 2 dyes 7 to 12, each group shuffled apart."""
    pages = []
    paths = []
    badge_paths = []
    for p, dyes in enumerate([range(0, 7), range(7, 13)]):
        bottles = []
        n = len(dyes)
        for i, d in enumerate(dyes):
            colour, flag, free = DYE_BUTTONS[d]
            x = (i - 3) * 130
            fill = colour_fill(colour)
            name = f"Dye{d}"
            base = f"/Canvas/DyeBar/Viewport/Content/Page{p}/{name}"
            # A locked bottle is covered by its video offer, so a press anywhere on it asks for the
            # video; once the dye is unlocked the offer is hidden and presses reach the bottle.
            badge = obj("Rewarded", [rt((0, 0), (124, 196)), image(None, "#00000000"),
                                     {"type": "Button", "on_click": [
                                         action(CTRL, "Show_Rewarded_Video_Hairs", f"HairColor{d + 1}")]}], [
                obj("Badge", [rt((34, -76), (86, 64)), image(SALON + "badge_video.svg")]),
            ])
            bottle = obj(name, [rt((x, 20), (124, 196)), image(None, "#00000000"),
                                {"type": "Button", "on_pointer_down": [action(CTRL, "hairColour", d)]},
                                {"type": "ChosenToolMark", "Highlight": base + "/Chosen"}], [
                # The bottle's picture stays the first child: locking tints the first child's image.
                obj("Bottle", [rt((0, 0), (105, 168)), image(sprite(SALON + "dye_bottle.svg", fill=fill), raycast=False)]),
                obj("Chosen", [rt((0, 0), (124, 196)), image(SALON + "dye_slot_selected.svg", raycast=False)],
                    active=False),
                badge,
            ])
            bottles.append(bottle)
            paths.append((d, base))
            badge_paths.append((d, base + "/Rewarded"))
        pages.append(obj(f"Page{p}", [rt((0, 0), (1080, 0), (0, 0), (0, 1))],
                         [obj(f"Slot{i}", [rt(((i - 3) * 130, 20), (120, 188)), image(SALON + "btn_dye_slot.svg", raycast=False)])
                          for i in range(n)] + bottles))
    bar = obj("DyeBar", [rt((0, -450 - BANNER_SPACE), (1080, 300), (0.5, 1)), image(SALON + "dyebar_bg.svg")], [
        obj("Viewport", [rt((0, 0), (944, 300)), {"type": "RectMask"},
                         {"type": "ScrollSnap", "content": "/Canvas/DyeBar/Viewport/Content",
                          "next_button": "/Canvas/DyeBar/Next", "previous_button": "/Canvas/DyeBar/Previous",
                          "transition_seconds": 0.25}], [
            obj("Content", [rt((0, 0), (0, 0), (0, 0), (0, 1))], pages)]),
        obj("Previous", [rt((40, 20), (80, 102), (0, 0.5)), image(SALON + "btn_arrow_prev.svg"), {"type": "Button"}]),
        obj("Next", [rt((-40, 20), (80, 102), (1, 0.5)), image(SALON + "btn_arrow_next.svg"), {"type": "Button"}]),
    ])
    buttons = [b for _, b in sorted(paths)]
    badges = [b for _, b in sorted(badge_paths)]
    group1 = [b for d, b in paths if d < 7]
    group2 = [b for d, b in paths if d >= 7]
    return bar, buttons, badges, group1, group2


def top_bar_button(name, picture, method, pos, anchor):
    actions = [action(CTRL, method)] if method else []
    return obj(name, [rt(pos, (150, 150), anchor), image(SALON + picture), {"type": "Button", "on_click": actions}])


top_btn = top_bar_button


def top_bar():
    kids = [
        top_btn("Menu_btn", "btn_menu.svg", "Home", (105, 105), (0, 0)),
        top_btn("Album_btn", "btn_album.svg", "Album_Gallery", (265, 105), (0, 0)),
        # The photo shoot binds itself to this button when it is part of the scene.
        top_btn("Camera_btn", "btn_camera.svg", None, (-105, 105), (1, 0)),
        top_btn("Frame_btn", "btn_frame.svg", "frameBack", (-265, 105), (1, 0)),
        obj("RewardVideo_btn", [rt((-425, 105), (130, 130), (1, 0)), image(SALON + "btn_tool.svg"),
                                {"type": "Button", "on_click": [action(CTRL, "Offer_Locked_Dye")]},
                                {"type": "rewardvideoIcon", "Light_blinking": "/Canvas/RewardVideo_btn/Light"}], [
            obj("Icon", [rt((0, 0), (90, 90)), image(SHELL + "icon_video.svg", raycast=False)]),
            obj("Light", [rt((40, -40), (40, 40)), image(SHELL + "sparkle.svg", raycast=False)]),
        ]),
    ]
    def bar_icon(name, picture, active=True):
        return obj(name, [rt((44 - 320, 0), (100, 100)), image(SALON + "bar_icon.svg", raycast=False)],
                   [obj("Tool", [rt((0, 0), (60, 60)), image(SALON + picture, raycast=False, preserve_aspect=True)])],
                   active=active)
    progress = obj("ProgressBar", [rt((0, 250), (640, 80), (0.5, 0)), image(SALON + "progress_frame.svg", raycast=False)], [
        obj("Fill", [rt((30, 0), (540, 36)), image(SALON + "progress_fill.svg", raycast=False, fill_method=1,
                                                    fill_origin=0, fill_amount=0)]),
        bar_icon("Shampoo_Icon", "tool_shampoo.svg"),
        bar_icon("Towel_Icon", "tool_towel.svg", False),
        bar_icon("Shower_Icon", "tool_shower.svg", False),
    ], active=False)
    grow_text = obj("GrowHairText", [rt((0, 420), (900, 100), (0.5, 0)),
                                     text("Grow the hair back with the spray!", 52, "#7a4a6e", True)], active=False)
    return kids, progress, grow_text


def canvas(scene):
    tools, locks = tool_bar()
    dyes, dye_buttons, badges, g1, g2 = dye_bar(scene)
    top, progress, grow_text = top_bar()
    head_hands = [
        hand("HandTutorial", (230, 560), 200, (0.5, 0), "rub"),
        hand("HandTutorialShower", (200, 460), 200, (0.5, 0), "rub"),
        hand("HandTutorialHairdryer", (-230, 600), 200, (0.5, 0), "rub"),
    ]
    c = obj("Canvas", [{"type": "Canvas", "sorting_order": 10}, full()],
            top + [progress, grow_text] + head_hands + [dyes, tools])
    return c, locks, dye_buttons, badges, g1, g2


def face(cfg):
    """The head and the face pieces the expressions switch (all aligned to the head picture), with
    the client's own extra pictures under and over them."""
    A = SALON + cfg["art"] + "_"
    pieces = [
        obj("Head", [renderer(A + "head.svg", -26)], position=HEAD_CENTRE),
    ]
    for name, svg, order in cfg.get("under", []):
        pieces.append(obj(name, [renderer(SALON + svg, order)], position=HEAD_CENTRE))
    eyes_open = obj("EyesOpen", [renderer(A + "eyes_open.svg", -26)], [
        obj("Pupils", [renderer(sprite(A + "pupils.svg", ppu=50), -26)],
            position=[0, round(PUPILS_CENTRE[1] - HEAD_CENTRE[1], 4), 0]),
        obj("PupilsRest", [], position=[0, round(PUPILS_CENTRE[1] - HEAD_CENTRE[1], 4), 0]),
        obj("Eyelids", [renderer(A + "eyelids_blink.svg", -26),
                        {"type": "Blink_Effect_Varnel", "lefteye": "/Client/Head/EyesOpen/Eyelids",
                         "righteye": "/Client/Head/EyesOpen/Eyelids"}]),
    ], position=HEAD_CENTRE)
    eye_l = obj("LeftEye", [{"type": "FollowTouch", "Pupil": "/Client/Head/EyesOpen/Pupils",
                             "Player": "/Client", "Eyeball": "/Client/Head/EyesOpen/PupilsRest",
                             "EyeRadius": 0.12, "eyeballPos": "/Client/Head/EyesOpen/PupilsRest"}],
                position=[-0.76, PUPILS_CENTRE[1], 0])
    eye_r = obj("RightEye", [{"type": "FollowTouch", "Pupil": "/Client/Head/EyesOpen/Pupils",
                              "Player": "/Client", "Eyeball": "/Client/Head/EyesOpen/PupilsRest",
                              "EyeRadius": 0.12, "eyeballPos": "/Client/Head/EyesOpen/PupilsRest"}],
                position=[0.76, PUPILS_CENTRE[1], 0])
    pieces += [
        eyes_open,
        obj("EyesMid", [renderer(A + "eyes_mid.svg", -26)], position=HEAD_CENTRE, active=False),
        obj("EyesClosed", [renderer(A + "eyes_closed.svg", -26)], position=HEAD_CENTRE, active=False),
        obj("MouthSimple", [renderer(A + "mouth_simple.svg", -26)], position=HEAD_CENTRE),
        obj("MouthSmile", [renderer(A + "mouth_smile.svg", -26)], position=HEAD_CENTRE, active=False),
        obj("MouthOpen", [renderer(A + "mouth_open.svg", -26)], position=HEAD_CENTRE, active=False),
        obj("MouthClose", [renderer(A + "mouth_close.svg", -26)], position=HEAD_CENTRE, active=False),
    ]
    # Shown only while the picture is taken, when the open eyes that follow the finger are put
    # away: the client looks into the camera, inside the photo frame.
    pieces.append(obj("SnapCamera", [], [
        obj("Eyes", [renderer(A + "eyes_open.svg", -26)], [
            obj("Pupils", [renderer(sprite(A + "pupils.svg", ppu=50), -26)],
                position=[0, round(PUPILS_CENTRE[1] - HEAD_CENTRE[1], 4), 0]),
        ]),
        snap_frame(),
    ], position=HEAD_CENTRE, active=False))
    for name, svg, order in cfg.get("over", []):
        pieces.append(obj(name, [renderer(SALON + svg, order)], position=HEAD_CENTRE))
    return pieces, [eye_l, eye_r]


def hairline(prefix):
    """The hairline overlay: a paint layer the razor rubs off, over a "shave" box covering it."""
    spr = SALON + prefix + "_hairline.svg"
    return obj("HairLine", [renderer(spr, -26),
                            {"type": "BoxCollider2D", "size": [5.2, 6.0], "is_trigger": True},
                            {"type": "DrawLines", "erSize": 22, "Tool": "/ToolsRig/TouchProbe"}],
               tag="shave", position=HEAD_CENTRE)


def tools_rig(scene):
    """The touch probe with the tool pictures, trails and particles that follow the finger, and the
    dryer that blows at the head from the side."""
    kids = []
    for name, svg, (wx, wy), (w, h), _, trail in TOOLS:
        pivot = (round(wx / w, 4), round(1 - wy / h, 4))
        kids.append(obj(name, [renderer(sprite(SALON + svg, pivot=pivot), 20, "Foreground")],
                        scale=[TOOL_SCALE, TOOL_SCALE, 1], active=False))
    bottles = []
    for colour, _, _ in DYE_BUTTONS:
        bottles.append(obj(colour, [renderer(sprite(SALON + "dye_bottle.svg", pivot=(0.5, 0.92),
                                                     fill=colour_fill(colour)), 20, "Foreground")],
                           rotation=[0, 0, 150], scale=[0.55, 0.55, 1], active=False))
    kids.append(obj("Bottles", [], bottles))
    trails = []
    for name, svg, _, _, _, trail in TOOLS:
        if trail:
            field, tsvg = trail
            trails.append(obj(field, [particles(SALON + tsvg, emission_rate=45, start_lifetime=[0.25, 0.45],
                                                start_speed=[0, 0.3], start_size=[0.2, 0.35], spread_angle=360,
                                                end_color=[1, 1, 1, 0], sorting_layer="Foreground",
                                                sorting_order=10)], active=False))
    smokes = []
    for colour in DYES:
        main = colour_fill(colour)["{{COLOR}}"]
        smokes.append(obj(SMOKE_FIELDS[colour], [particles(
            sprite(SALON + "smoke_dye.svg", fill=colour_fill(colour)), emission_rate=25,
            start_lifetime=[0.5, 0.9], start_speed=[0.3, 0.8], start_size=[0.3, 0.6], spread_angle=120,
            start_color=main, end_color=main + "00", sorting_layer="Foreground", sorting_order=5)], active=False))
    effects = [
        obj("HairGrowParticals", [particles(SALON + "particle_grow.svg", emission_rate=30, start_lifetime=[0.5, 0.8],
                                            start_speed=[0.5, 1.2], start_size=[0.2, 0.35], spread_angle=70,
                                            gravity=[0, -1], sorting_layer="Foreground", sorting_order=5)],
            rotation=[0, 0, 150], active=False),
        obj("HairSteamParticals", [particles(SALON + "particle_steam.svg", emission_rate=18, start_lifetime=[0.6, 1.0],
                                             start_speed=[0.4, 0.9], start_size=[0.3, 0.6], spread_angle=50,
                                             start_color=[1, 1, 1, 0.8], end_color=[1, 1, 1, 0],
                                             sorting_layer="Foreground", sorting_order=5)], active=False),
    ]
    probe = obj("TouchProbe", [{"type": "triggertouch"}], kids + trails + smokes + effects, active=False)
    dryer_pos = [3.3, 2.4, 0]
    dryer = obj("Dryer", [renderer(sprite(SALON + "tool_dryer.svg", pivot=(22 / 300, 1 - 92 / 260)), 20, "Foreground")],
                [obj("Air", [particles(SALON + "particle_air.svg", emission_rate=22, start_lifetime=[0.4, 0.6],
                                       start_speed=[3, 4], start_size=[0.35, 0.5], spread_angle=25,
                                       start_color=[1, 1, 1, 0.9], end_color=[1, 1, 1, 0], sorting_layer="Foreground",
                                       sorting_order=4),
                             {"type": "HairDryerParticals", "target": "/Client/Head/Head"}])],
                position=dryer_pos, scale=[0.8, 0.8, 1], active=False)
    return obj("ToolsRig", [{"type": "Animator", "controller": ANIM + "tools.controller.json"}], [probe, dryer])


def shower_head():
    rest = [3.4, 3.6, -1]
    return obj("Shower", [
        renderer(sprite(SALON + "tool_shower.svg", pivot=(96 / 280, 1 - 176 / 240), ppu=165), 21, "Foreground"),
        {"type": "BoxCollider2D", "size": [1.4, 0.4258662], "offset": [0, 0.1710257]},
        {"type": "showertrigger", "mainCamera": "/Main Camera", "startposition": rest,
         "ShowerParticals": "/Shower/Spray"},
    ], [{"prefab": "ShowerSpray", "name": "Spray", "active": False}],
        position=rest, active=False)


def templates():
    """Objects the tools copy (the foam bubble and the water drop) and the feedback that sparkles
    when a tool completes or changes a strand."""
    # Hidden, so that only the bubbles laid on the head run their picture's placement (and its
    # random draws); the shampoo shows each copy it lays.
    bubble = {"prefab": "FoamBubble", "name": "FoamBubble", "position": [40, 0, 0], "active": False}
    drop = obj("HairDrop", [renderer(SALON + "hair_drop.svg", -20), {"type": "Rigidbody2D", "gravity_scale": 0.6},
                            {"type": "Object_destroyer", "destroy_time": 1.2}],
               scale=[0.5, 0.5, 1], active=False)
    burst = {"prefab": "SparkleBurst", "name": "RegisterBurst", "position": [0, HEAD_CENTRE[1] + 0.5, 0]}
    sparkle = {"prefab": "StrandSparkle", "name": "StrandSparkle"}
    return [bubble, drop, burst, sparkle]


def controller(scene, cfg, locks, dye_buttons, badges, g1, g2, straight, twisted):
    C = "/Client/Head/"
    T = "/ToolsRig/TouchProbe/"
    V = "/Canvas/"
    hm = {
        "type": "HairControllManager",
        "StraightColours": straight, "TwistedColours": twisted,
        "mainCamera": "/Main Camera",
        "Hairsparents": C + "Hairs",
        "HairDryerdegrees": cfg["dryer_degrees"], "HairDryerbaseAngle": cfg["dryer_base"],
        "CuttingTrail": T + "CuttingTrail", "HairBrushTrail": T + "HairBrushTrail", "TowelTrail": T + "TowelTrail",
        "MachineTrial": T + "MachineTrial",
        "Shower": "/Shower",
        "SmileFace": C + "MouthSmile", "SimpleFace": C + "MouthSimple", "CloseFace": C + "MouthClose",
        "OpenFace": C + "MouthOpen", "FullclosedEyes": C + "EyesClosed", "fullOpeneye": C + "EyesOpen",
        "midcloseeye": C + "EyesMid", "head": C + "Head",
        "HairDrop": "/HairDrop", "Avatar": "/Client",
        "growHairText": V + "GrowHairText",
        "lefteyeball_script": C + "LeftEye", "righteyeball_script": C + "RightEye",
        "IroningSmokePartical": T + "HairSteamParticals",
        "HairSteamParticals": T + "HairSteamParticals", "HairGrowParticals": T + "HairGrowParticals",
        "ToolsAnimator": "/ToolsRig", "CharacterAnimator": "/Client",
        "HairLineSprite": SALON + cfg["art"] + "_hairline.svg",
        "pagemanager": V + "ToolBar/Viewport",
        "Touch_trigger": "/ToolsRig/TouchProbe",
        "shampoo_bubbles": "/FoamBubble",
        "handTutorial": V + "HandTutorial", "handTutorialShower": V + "HandTutorialShower",
        "handTutorialHairdryer": V + "HandTutorialHairdryer",
        "camera_btn": V + "Camera_btn", "menu_btn": V + "Menu_btn", "Album_btn": V + "Album_btn",
        "Framemenu_btn": V + "Frame_btn", "RewardVideo_btn": V + "RewardVideo_btn",
        "HairColourBtns": dye_buttons, "HairColourBtns_Rewarded": badges,
        "HairColourBtns_01_Demo": g1, "HairColourBtns_02_Demo": g2,
        "HairColourBtns_Positions_01": [[0, 0, 0]] * 7, "HairColourBtns_Positions_02": [[0, 0, 0]] * 6,
        "HairBlackLine": C + "HairLine",
        "registerpartical": "/RegisterBurst",
        "ProgressBar": V + "ProgressBar", "Shampoo_Icon": V + "ProgressBar/Shampoo_Icon",
        "Towel_Icon": V + "ProgressBar/Towel_Icon", "Shower_Icon": V + "ProgressBar/Shower_Icon",
        "fill_bar": V + "ProgressBar/Fill",
        "CurrentlyPlayingCharacterNumber": cfg["number"],
        "headDryerbaseAngle": 0, "HeadDryerdegrees": 36,
    }
    for colour, field in SMOKE_FIELDS.items():
        hm[field] = T + field
    for p, page in enumerate(PAGES):
        for name, _, _, lock, hand_field in page:
            if hand_field:
                hm[hand_field] = f"{V}ToolBar/Viewport/Content/Page{p}/{name}/{hand_field}"
    for lock, (items, padlock) in locks.items():
        hm[f"{lock}_Btn_items"] = items
        hm[f"{lock}_Btn_Lock"] = padlock
    return obj("HairControllManager", [hm])


def hair_scene(scene):
    cfg = CLIENTS[scene]
    prefix = cfg["art"]
    desc = strandgen.load(os.path.join(HERE, "..", "strandgen", "heads", cfg["head"]))
    strands = strandgen.generate(desc, parent="/Client/Head/Hairs")
    straight, twisted = strandgen.sprite_lists(desc)
    character_animations(prefix)

    cam = obj("Main Camera", [{"type": "Camera", "orthographic_size": 9.6, "background": cfg["background"]},
                              {"type": "fixAspect"}], tag="MainCamera", position=[0, 0, -10])
    backdrop = obj("Salon", [], [
        obj("Background", [renderer(half(SALON + "salon_bg.svg"), 0, "Background")]),
        obj("Chair", [renderer(SALON + "chair.svg", -45)], position=CHAIR_CENTRE),
    ])
    pieces, eyes = face(cfg)
    head = obj("Head", [], pieces + eyes + [obj("Hairs", [], strands), hairline(prefix)])
    client = obj("Client", [{"type": "Animator", "controller": ANIM + prefix + ".controller.json"}], [
        obj("Body", [renderer(SALON + prefix + "_body.svg", -30), {"type": "breathingeffects"}], position=BODY_CENTRE),
        head,
    ])
    ui, locks, dye_buttons, badges, g1, g2 = canvas(scene)
    ctrl = controller(scene, cfg, locks, dye_buttons, badges, g1, g2, straight, twisted)
    objects = [cam, backdrop, client, tools_rig(scene), shower_head()] + templates() + [ui, ctrl]
    add_photo_shoot(objects, snap="/Client/Head/SnapCamera")
    save(f"scenes/{scene}.json", {"objects": objects})
    return len(strands)


def strand_prefab():
    """One hair strand: sprite, box collider, strand behaviour and its root point."""
    save("prefabs/HairStrand.json", obj("HairStrand", [
        {"type": "SpriteRenderer", "sorting_order": -25},
        {"type": "BoxCollider2D", "size": [0.2, 1.8], "offset": [0, -0.9]},
        {"type": "HairPropertyScript", "WorldAnchor": "Root", "snapdegrees": 36, "baseAngle": -90,
         "hairbrushSensitivity": 1.8, "HairshortLimit": 0.3, "brushshortninglimit": 0.5, "HairGrownlimit": 2.4,
         "HairGrowspeed": 0.03, "HairColour": 1},
    ], [obj("Root", [])], tag="hairs"))


if __name__ == "__main__":
    strand_prefab()
    feedback_scenes.write_prefabs()
    tools_animations()
    small_animations()
    for name in sys.argv[1:] or CLIENTS:
        n = hair_scene(name)
        print(f"salon_scenes: {name}: {n} strands")
