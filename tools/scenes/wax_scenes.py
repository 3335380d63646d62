#!/usr/bin/env python3
"""Writes the wax salon scene ("WaxHair") and its animations as JSON.

Run from anywhere: python3 tools/scenes/wax_scenes.py
The leg pictures come from tools/scenes/wax_legs.py (content/art/wax/leg_*.svg); the girl's pieces are
content/art/clients/waxgirl/. The JSON files under content/ are what the game loads.

World space: the camera shows 10.8 x 19.2 units (100 reference pixels a unit), y up, centre (0, 0).
The client sits in a spa armchair; her two legs are stacks of layers, one per stage of the treatment,
and the tool bar below pages through the six steps, one tool a page.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from shell_scenes import action, full, half, image, obj, rt, save, text  # noqa: E402
from salon_scenes import BANNER_SPACE, particles, renderer, sprite, world  # noqa: E402
from photo_scenes import BACKGROUNDS, add_photo_shoot, snap_frame  # noqa: E402

CONTENT = os.path.join(HERE, "..", "..", "content")
WAX = "art/wax/"
GIRL = "art/clients/waxgirl/"
SALON = "art/salon/"
ANIM = "animations/wax/"
CTRL = "/WaxControllManager"
LEGS = "/Client/Legs/"
PROBE = "/ToolsRig/TouchProbe"
V = "/Canvas/"

SCENE = "WaxHair"
CLIENT_NUMBER = 1
BACKDROP = half(WAX + "spa_bg.svg")

# Placement in reference pixels (1080 x 1920, top-left origin): each picture's canvas centre.
HEAD = (540, 490)       # head canvas 420 x 480
HEAD_SIZE = (420, 480)
BODY_BOTTOM = (540, 892)  # body canvas 640 x 320, pivot at its bottom centre; the hem covers the legs' tops
CHAIR = (540, 790)      # chair 760 x 640
LEG_SIZE = (220, 580)
LEG_CENTRES = {"Left": (410, 1150), "Right": (670, 1150)}
SLIPPERS = {"Left": (406, 1462), "Right": (674, 1462)}
PUPILS = (211.35, 284.9)  # the irises' centre in the head canvas

# Paint layers win the finger's point query over the strips (which stay on the legs after the pull),
# and the cream over the razor redness beneath it: the front-most collider has the smallest z.
Z_PAINT, Z_RASHES, Z_STRIP = 0.0, 0.2, 0.3

# The six steps, in order: (controller field prefix, button method, tool bar bool, client bool,
# tool picture, working point in picture pixels, picture size, title, hint, fill-icon field).
STEPS = [
    ("wax", "wax_btn", "wax", "waxing", WAX + "tool_wax.svg", (30, 268), (200, 300), "Wax",
     "Spread warm wax over both legs."),
    ("WaxPaper", "waxpaper_btn", "waxpaper", "waxpaper", WAX + "tool_waxpaper.svg", (100, 160), (200, 300),
     "Wax strips", "Press on both strips, then rip them off!"),
    ("Foam", "Foam_btn", "foam", "Foam", WAX + "tool_foam.svg", (38, 48), (200, 300), "Foam",
     "Cover both legs with soft shaving foam."),
    ("Razer", "Razer_btn", "razer", "Razer", SALON + "tool_razor.svg", (110, 44), (220, 300), "Razor",
     "Shave all the foam away."),
    ("RashCream", "RashCream_btn", "rashcream", "RashCream", WAX + "tool_rashcream.svg", (44, 46), (200, 300),
     "Rash cream", "Soothe the red skin with cool cream."),
    ("Shiner", "Shiner_btn", "shiner", "Shiner", WAX + "tool_shiner.svg", (100, 196), (200, 300), "Shiner",
     "Buff the cream in for silky, shiny legs."),
]
TOOL_NAMES = ["Wax", "WaxPaper", "Foam", "Razor", "RashCream", "Shiner"]  # pictures under the finger
TOOL_SCALE = 0.6
CHARACTER_BOOLS = ["movement1", "waxing", "waxpaper", "Foam", "RashCream", "Shiner", "Razer"]


def at(px, py, z=0.0):
    w = world(px, py)
    return [w[0], w[1], z]


def local(child, parent, z=0.0):
    """Position of a reference point relative to another one, in world units."""
    return [round((child[0] - parent[0]) / 100, 4), round((parent[1] - child[1]) / 100, 4), z]


# ---- animations --------------------------------------------------------------------------------

def client_animations():
    """The client sits still; while a tool works she sways her head, and the strips make her flinch.

    Every step ends during a press, so the bool of a finished tool stays set; the transitions test
    the tools from the last step back, so the tool in hand wins.
    """
    head = local(HEAD, (540, 960))
    save(ANIM + "waxgirl_sit.anim.json", {
        "length": 0.3, "loop": False,
        "curves": [{"path": "Head", "property": "local_position", "keys": [[0, head]]},
                   {"path": "Head", "property": "rotation", "keys": [[0, 0]]}]})
    save(ANIM + "waxgirl_work.anim.json", {
        "length": 1.6, "loop": True, "ambient": True,
        "curves": [{"path": "Head", "property": "rotation", "keys": [[0, 0], [0.4, 3], [0.8, 0], [1.2, -3], [1.6, 0]]},
                   {"path": "Head", "property": "local_position",
                    "keys": [[0, head], [0.4, [head[0], head[1] + 0.04, 0]], [0.8, head],
                             [1.2, [head[0], head[1] + 0.04, 0]], [1.6, head]]}]})
    save(ANIM + "waxgirl_ouch.anim.json", {
        "length": 0.5, "loop": False,
        "curves": [{"path": "Head", "property": "local_position",
                    "keys": [[0, head], [0.08, [head[0], head[1] + 0.18, 0]], [0.3, [head[0], head[1] + 0.05, 0]],
                             [0.5, head]]},
                   {"path": "Head", "property": "rotation",
                    "keys": [[0, 0], [0.1, -6], [0.2, 5], [0.3, -3], [0.5, 0]]}]})
    order = ["Shiner", "RashCream", "Razer", "Foam", "waxpaper", "waxing"]
    transitions = []
    for b in order:
        to = "Ouch" if b == "waxpaper" else "Working"
        transitions.append({"from": "Sitting", "to": to, "conditions": [["movement1", "ifnot"], [b, "if"]]})
    for s in ("Working", "Ouch"):
        transitions.append({"from": s, "to": "Sitting", "conditions": [["movement1", "if"]]})
    save(ANIM + "waxgirl.controller.json", {
        "parameters": {p: "bool" for p in CHARACTER_BOOLS}, "default": "Sitting",
        "states": {"Sitting": {"clip": ANIM + "waxgirl_sit.anim.json"},
                   "Working": {"clip": ANIM + "waxgirl_work.anim.json"},
                   "Ouch": {"clip": ANIM + "waxgirl_ouch.anim.json"}},
        "transitions": transitions})


def tools_animations():
    """The tools animator: one state per tool showing its picture (and trail) under the finger."""
    shown = {"wax": ["Wax"], "waxpaper": ["WaxPaper"], "foam": ["Foam", "FoamBubbles"], "razer": ["Razor"],
             "rashcream": ["RashCream"], "shiner": ["Shiner", "ShinerSparkles"]}
    paths = ["TouchProbe/" + n for n in TOOL_NAMES + ["FoamBubbles", "ShinerSparkles"]]

    def clip(name, on):
        curves = [{"path": p, "property": "active", "keys": [[0, p.split("/")[1] in on]], "step": True} for p in paths]
        save(ANIM + f"tools_{name}.anim.json", {"length": 0.1, "loop": False, "curves": curves})
        return {"clip": ANIM + f"tools_{name}.anim.json"}

    states = {"Idle": clip("Idle", [])}
    transitions = []
    for flag, pictures in shown.items():
        states[flag] = clip(flag, pictures)
        transitions.append({"from": "any", "to": flag, "conditions": [[flag, "if"]]})
    transitions.append({"from": "any", "to": "Idle", "conditions": [[f, "ifnot"] for f in shown]})
    save(ANIM + "tools.controller.json", {"parameters": {f: "bool" for f in shown}, "default": "Idle",
                                          "states": states, "transitions": transitions})


def strip_animations():
    """A strip waits on the leg as a ghost ("start"), is pressed on ("WaxPaperApply") and ripped off
    with the hairs on it ("WaxPaperRemove")."""
    rest = [0, -0.1, 0]
    save(ANIM + "strip_start.anim.json", {
        "length": 1.2, "loop": True,
        "curves": [{"path": "Paper", "property": "active", "keys": [[0, True]], "step": True},
                   {"path": "PaperHairy", "property": "active", "keys": [[0, False]], "step": True},
                   {"path": "Paper", "property": "SpriteRenderer.color",
                    "keys": [[0, [1, 1, 1, 0.4]], [0.6, [1, 1, 1, 0.7]], [1.2, [1, 1, 1, 0.4]]]},
                   {"path": "Paper", "property": "scale",
                    "keys": [[0, [1.04, 1.04, 1]], [0.6, [1.07, 1.07, 1]], [1.2, [1.04, 1.04, 1]]]},
                   {"path": "Paper", "property": "local_position", "keys": [[0, rest]]}]})
    save(ANIM + "strip_apply.anim.json", {
        "length": 0.3, "loop": False,
        "curves": [{"path": "Paper", "property": "active", "keys": [[0, True]], "step": True},
                   {"path": "PaperHairy", "property": "active", "keys": [[0, False]], "step": True},
                   {"path": "Paper", "property": "SpriteRenderer.color", "keys": [[0, [1, 1, 1, 0.8]], [0.12, [1, 1, 1, 1]]]},
                   {"path": "Paper", "property": "scale",
                    "keys": [[0, [1.1, 1.1, 1]], [0.15, [0.96, 0.96, 1]], [0.3, [1, 1, 1]]]},
                   {"path": "Paper", "property": "local_position", "keys": [[0, rest]]}]})
    save(ANIM + "strip_remove.anim.json", {
        "length": 0.6, "loop": False,
        "curves": [{"path": "Paper", "property": "active", "keys": [[0, False]], "step": True},
                   {"path": "PaperHairy", "property": "active", "keys": [[0, True], [0.6, False]], "step": True},
                   {"path": "PaperHairy", "property": "local_position",
                    "keys": [[0, rest], [0.15, [0.3, 0.9, 0]], [0.6, [1.8, 4.2, 0]]]},
                   {"path": "PaperHairy", "property": "rotation", "keys": [[0, 0], [0.6, -35]]},
                   {"path": "PaperHairy", "property": "SpriteRenderer.color",
                    "keys": [[0, [1, 1, 1, 1]], [0.35, [1, 1, 1, 1]], [0.6, [1, 1, 1, 0]]]}]})
    save(ANIM + "strip.controller.json", {
        "default": "start",
        "states": {"start": {"clip": ANIM + "strip_start.anim.json"},
                   "WaxPaperApply": {"clip": ANIM + "strip_apply.anim.json"},
                   "WaxPaperRemove": {"clip": ANIM + "strip_remove.anim.json"}}})


def hand_clip(name, pos, kind):
    x, y = pos
    if kind == "rub":
        keys = [[0, [x - 60, y - 120]], [0.8, [x + 60, y + 120]], [1.6, [x - 60, y - 120]]]
        length = 1.6
    else:
        keys = [[0, [x, y]], [0.45, [x + 12, y + 28]], [0.9, [x, y]]]
        length = 0.9
    clip = ANIM + f"hand_{name}.anim.json"
    save(clip, {"length": length, "loop": True,
                "curves": [{"path": "", "property": "RectTransform.anchored_position", "keys": keys}]})
    return clip


def hand(name, pos, size=160, anchor=(0.5, 0.5), kind="point"):
    """A tutorial hand with its fingertip at `pos`; it taps there ("point") or rubs up and down ("rub")."""
    clip = hand_clip(name, pos, kind)
    return obj(name, [rt(pos, (size * 170 / 210, size), anchor, pivot=(0.18, 0.086)),
                      image(SALON + "hand_tutorial.svg", raycast=False),
                      {"type": "Animation", "clips": [clip], "clip": clip, "play_automatically": True}],
               active=False)


# ---- the client ----------------------------------------------------------------------------------

def head():
    """The head and the face pieces the expressions switch, all on the head's canvas."""
    rest = local((PUPILS[0] + HEAD[0] - HEAD_SIZE[0] / 2, PUPILS[1] + HEAD[1] - HEAD_SIZE[1] / 2), HEAD)
    H = "/Client/Head/"
    eyes_open = obj("EyesOpen", [renderer(GIRL + "eyes_open.svg", -17)], [
        obj("Pupils", [renderer(GIRL + "pupils.svg", -16)], position=rest),
        obj("PupilsRest", [], position=rest),
        obj("Eyelids", [renderer(GIRL + "eyelids_blink.svg", -15),
                        {"type": "Blink_Effect_Varnel", "lefteye": H + "EyesOpen/Eyelids",
                         "righteye": H + "EyesOpen/Eyelids"}]),
    ])
    follow = {"type": "FollowTouch", "Pupil": H + "EyesOpen/Pupils", "Player": "/Client",
              "Eyeball": H + "EyesOpen/PupilsRest", "EyeRadius": 0.06, "eyeballPos": H + "EyesOpen/PupilsRest"}
    pieces = [
        obj("Face", [renderer(GIRL + "head.svg", -18)]),
        eyes_open,
        obj("EyesMid", [renderer(GIRL + "eyes_mid.svg", -17)], active=False),
        obj("EyesClosed", [renderer(GIRL + "eyes_closed.svg", -17)], active=False),
        obj("MouthSimple", [renderer(GIRL + "mouth_simple.svg", -17)]),
        obj("MouthOpen", [renderer(GIRL + "mouth_open.svg", -17)], active=False),
        obj("MouthClose", [renderer(GIRL + "mouth_close.svg", -17)], active=False),
        obj("LeftEye", [dict(follow)], position=[rest[0] - 0.567, rest[1], 0]),
        obj("RightEye", [dict(follow)], position=[rest[0] + 0.567, rest[1], 0]),
        # Shown only while the picture is taken, in place of the eyes that follow the finger: she
        # looks into the camera, inside the photo frame.
        obj("SnapCamera", [], [
            obj("Eyes", [renderer(GIRL + "eyes_open.svg", -17)], [
                obj("Pupils", [renderer(GIRL + "pupils.svg", -16)], position=rest),
            ]),
            snap_frame(),
        ], active=False),
    ]
    return obj("Head", [], pieces, position=local(HEAD, (540, 960)))


def paint_layer(name, svg, tag, z, active=False, er_size=40, order=0):
    """A paint layer over the whole leg box: the box maps the finger to the picture's texels."""
    return obj(name, [renderer(svg, order),
                      {"type": "BoxCollider2D", "size": [LEG_SIZE[0] / 100, LEG_SIZE[1] / 100], "is_trigger": True},
                      {"type": "DrawLines", "erSize": er_size, "Tool": PROBE}],
               tag=tag, position=[0, 0, z], active=active)


def leg(side):
    """One leg's layers, bottom to top: clean skin, razor redness and bumps, waxed skin, hairs, wax,
    foam and cream. Returns the layers and the leg's strip (which must come first in the scene, see
    strips())."""
    s = side.lower()
    c = LEG_CENTRES[side]
    pos = at(*c)

    def layer(name, svg, order, active=True, comps=(), children=None, tag=None):
        o = obj(name, [renderer(svg, order)] + list(comps), children, active=active, position=list(pos))
        if tag:
            o["tag"] = tag
        return o

    rashes = paint_layer(f"Rashes{side}Leg", WAX + f"leg_{s}_rashes.svg", "rashes", Z_RASHES,
                         active=True, order=-38)
    layers = [
        layer(f"Base{side}Leg", WAX + f"leg_{s}_base.svg", -40),
        layer(f"rash{side}Leg", WAX + f"leg_{s}_rash.svg", -37, active=False, children=[rashes]),
        layer(f"Dull{side}Leg", WAX + f"leg_{s}_dull.svg", -35, active=False),
        layer(f"Hairs{side}Leg", WAX + f"leg_{s}_hairs.svg", -34),
    ]
    for name, svg, tag, order in [
        (f"Wax{side}Leg", f"leg_{s}_wax.svg", "Wax", -33),
        (f"Foam{side}Leg", f"leg_{s}_foam.svg", "waxfoam", -32),
        ("Shine_leftLeg" if side == "Left" else "Shine_RightLeg", f"leg_{s}_cream.svg", "rashremover", -31),
    ]:
        o = paint_layer(name, WAX + svg, tag, Z_PAINT, order=order)
        o["position"] = [pos[0], pos[1], Z_PAINT]
        layers.append(o)
    slipper = obj(f"Slipper{side}", [renderer(WAX + "slipper.svg", -22) | ({"flip_x": True} if side == "Right" else {})],
                  position=at(*SLIPPERS[side]))
    layers.append(slipper)
    return layers


def strips():
    """The two wax strips. Their colliders are the first in the scene, so the touch probe's single hit
    finds a strip before anything else under it."""
    out = []
    for side in ("Left", "Right"):
        c = LEG_CENTRES[side]
        pos = at(*c, Z_STRIP)
        out.append(obj(f"WaxStraps{side}Leg", [
            {"type": "BoxCollider2D", "size": [LEG_SIZE[0] / 100, LEG_SIZE[1] / 100], "is_trigger": True},
            {"type": "Animator", "controller": ANIM + "strip.controller.json"},
        ], [
            obj("Paper", [renderer(WAX + "strip.svg", -30)], position=[0, -0.1, 0]),
            obj("PaperHairy", [renderer(WAX + "strip_hairy.svg", -29)], position=[0, -0.1, 0], active=False),
        ], tag="waxpaper", position=pos, active=False))
    return out


def client():
    legs = obj("Legs", [], strips() + leg("Left") + leg("Right"))
    body = obj("Body", [renderer(sprite(GIRL + "body.svg", pivot=(0.5, 0)), -20), {"type": "breathingeffects"}],
               position=at(*BODY_BOTTOM))
    return obj("Client", [{"type": "Animator", "controller": ANIM + "waxgirl.controller.json"}],
               [legs, body, head()])


def tools_rig():
    """The touch probe, with the picture of the tool in hand under the finger."""
    kids = []
    for name, step in zip(TOOL_NAMES, STEPS):
        svg, (wx, wy), (w, h) = step[4], step[5], step[6]
        pivot = (round(wx / w, 4), round(1 - wy / h, 4))
        kids.append(obj(name, [renderer(sprite(svg, pivot=pivot), 20, "Foreground")],
                        scale=[TOOL_SCALE, TOOL_SCALE, 1], active=False))
    kids.append(obj("FoamBubbles", [particles(SALON + "particle_bubble.svg", emission_rate=30, start_lifetime=[0.4, 0.8],
                                              start_speed=[0.3, 0.9], start_size=[0.12, 0.3], spread_angle=360,
                                              gravity=[0, 0.6], end_color=[1, 1, 1, 0], sorting_layer="Foreground",
                                              sorting_order=10)], active=False))
    kids.append(obj("ShinerSparkles", [particles(SALON + "trail_brush.svg", emission_rate=40, start_lifetime=[0.3, 0.6],
                                                 start_speed=[0.2, 0.8], start_size=[0.15, 0.35], spread_angle=360,
                                                 end_color=[1, 1, 1, 0], sorting_layer="Foreground",
                                                 sorting_order=10)], active=False))
    probe = obj("TouchProbe", [{"type": "triggertouch"}], kids, active=False)
    return obj("ToolsRig", [{"type": "Animator", "controller": ANIM + "tools.controller.json"}], [probe])


def burst():
    return obj("RegisterBurst", [particles(SALON + "particle_star.svg", play_on_awake=False, looping=False, duration=0.5,
                                           emission_rate=0, burst_count=40, max_particles=160,
                                           start_lifetime=[0.8, 1.3], start_speed=[2.5, 5.5],
                                           start_size=[0.3, 0.55], spread_angle=360, gravity=[0, -4],
                                           sorting_layer="Foreground", sorting_order=30)],
               [obj("Hearts", [particles(SALON + "particle_heart.svg", play_on_awake=False, looping=False,
                                         duration=0.5, emission_rate=0, burst_count=14, max_particles=60,
                                         start_lifetime=[0.9, 1.4], start_speed=[1.5, 3.5], start_size=[0.25, 0.4],
                                         spread_angle=360, gravity=[0, -2], sorting_layer="Foreground",
                                         sorting_order=31)])],
               position=at(540, 1060))


# ---- the user interface ----------------------------------------------------------------------------

def top_button(name, picture, method, pos, anchor):
    return obj(name, [rt(pos, (150, 150), anchor), image(picture), {"type": "Button", "on_click": [action(CTRL, method)]}])


def progress_bar():
    def bar_icon(field, picture):
        return obj(field, [rt((44 - 320, 0), (100, 100)), image(SALON + "bar_icon.svg", raycast=False)],
                   [obj("Tool", [rt((0, 0), (62, 62)), image(picture, raycast=False, preserve_aspect=True)])],
                   active=False)
    icons = [bar_icon(f"{step[0]}FillbarIcon", step[4]) for step in STEPS]
    return obj("ProgressBar", [rt((0, 262), (640, 80), (0.5, 0)), image(SALON + "progress_frame.svg", raycast=False)], [
        obj("Fill", [rt((30, 0), (540, 36)), image(SALON + "progress_fill.svg", raycast=False, fill_method=1,
                                                    fill_origin=0, fill_amount=0)]),
    ] + icons, active=False)


def page(k, step):
    prefix, method, _, _, picture, _, _, title, hint = step[:9]
    size = 200
    base = f"{V}ToolBar/Viewport/Content/Page{k}/{prefix}_btn"
    btn = obj(f"{prefix}_btn", [rt((-270, 0), (size, size)), image(None, "#00000000"),
                                {"type": "Button", "on_pointer_down": [action(CTRL, method)]},
                                {"type": "ChosenToolMark", "Highlight": base + "/Chosen"}], [
        obj("Back", [rt((0, 0), (size, size)), image(SALON + "btn_tool.svg", raycast=False)]),
        obj("Chosen", [rt((0, 0), (size, size)), image(SALON + "btn_tool_selected.svg", raycast=False)], active=False),
        obj("Icon", [rt((0, -4), (size * 0.72, size * 0.72)), image(picture, raycast=False, preserve_aspect=True)]),
        obj("Tick", [rt((70, -70), (78, 78)), image(WAX + "tick.svg", raycast=False)], active=False),
        hand(f"{prefix}BtnHand", (12, 8), 150),
    ])
    return obj(f"Page{k}", [rt((0, 0), (1080, 0), (0, 0), (0, 1))], [
        btn,
        obj("Step", [rt((150, -86), (520, 50)), text(f"Step {k + 1} of {len(STEPS)}", 36, "#B06A9A", True, 0)]),
        obj("Title", [rt((150, -32), (520, 72)), text(title, 60, "#6B3A5C", True, 0)]),
        obj("Hint", [rt((150, 54), (520, 100)), text(hint, 38, "#8A5A7C", False, 0)]),
    ])


def tool_bar():
    pages = [page(k, step) for k, step in enumerate(STEPS)]
    pulse = "animations/salon/arrow_pulse.anim.json"
    arrows = [
        obj("Previous", [rt((40, 10), (80, 102), (0, 0.5)), image(SALON + "btn_arrow_prev.svg"),
                         {"type": "Button", "on_click": [action(V + "ToolBar/Viewport", "PreviousScreen")]},
                         {"type": "Animation", "clips": [pulse], "clip": pulse, "play_automatically": True}]),
        obj("Next", [rt((-40, 10), (80, 102), (1, 0.5)), image(SALON + "btn_arrow_next.svg"),
                     {"type": "Button", "on_click": [action(V + "ToolBar/Viewport", "NextScreen")]},
                     {"type": "Animation", "clips": [pulse], "clip": pulse, "play_automatically": True}]),
    ]
    return obj("ToolBar", [rt((0, -150 - BANNER_SPACE), (1080, 300), (0.5, 1)), image(SALON + "toolbar_bg.svg")], [
        obj("Viewport", [rt((0, 0), (944, 300)), {"type": "RectMask"},
                         {"type": "ScrollSnap", "content": V + "ToolBar/Viewport/Content",
                          "next_button": V + "ToolBar/Next", "previous_button": V + "ToolBar/Previous",
                          "transition_seconds": 0.25}], [
            obj("Content", [rt((0, 0), (0, 0), (0, 0), (0, 1))], pages)]),
    ] + arrows)


def canvas():
    left_leg = LEG_CENTRES["Left"]
    kids = [
        top_button("Home_btn", SALON + "btn_home.svg", "Home", (105, 105), (0, 0)),
        top_button("Restart_btn", WAX + "btn_restart.svg", "Restart", (265, 105), (0, 0)),
        top_button("Back_btn", SALON + "btn_frame.svg", "frameback", (-265, 105), (1, 0)),
        progress_bar(),
        hand("Tut_WorkingHand", (left_leg[0] - 540, left_leg[1] - 40), 200, (0.5, 0), "rub"),
        hand("WaxPaperworkingHand", (left_leg[0] - 540, left_leg[1] - 20), 200, (0.5, 0), "point"),
        tool_bar(),
    ]
    return obj("Canvas", [{"type": "Canvas", "sorting_order": 10}, full()], kids)


def controller():
    C = "/Client/Head/"
    bar = V + "ProgressBar/"
    c = {
        "type": "WaxControllManager",
        "mainCamera": "/Main Camera",
        "registerpartical": "/RegisterBurst",
        "SimpleFace": C + "MouthSimple", "CloseFace": C + "MouthClose", "OpenFace": C + "MouthOpen",
        "FullclosedEyes": C + "EyesClosed", "fullOpeneye": C + "EyesOpen", "midcloseeye": C + "EyesMid",
        "pagemanager": V + "ToolBar/Viewport",
        "ToolsAnimator": "/ToolsRig", "CharacterAnimator": "/Client",
        "Touch_trigger": PROBE,
        "Tut_WorkingHand": V + "Tut_WorkingHand", "WaxPaperworkingHand": V + "WaxPaperworkingHand",
        "ProgressbarFill": bar + "Fill", "ProgressBar": V + "ProgressBar",
        "Camerabtn": "/PhotoShootUI/Controls/Camera_btn",
        "CurrentlyPlayingCharacterNumber": CLIENT_NUMBER,
        "FullColor": [1, 1, 1, 1], "HalfAlphaColor": [1, 1, 1, 0.5],
    }
    for side in ("Left", "Right"):
        for field, name in [("Wax", f"Wax{side}Leg"), ("Hairs", f"Hairs{side}Leg"), ("Foam", f"Foam{side}Leg"),
                            ("Dull", f"Dull{side}Leg"), ("WaxStraps", f"WaxStraps{side}Leg"),
                            ("rash", f"rash{side}Leg"),
                            ("Shine", "Shine_leftLeg" if side == "Left" else "Shine_RightLeg")]:
            c[f"{field}{side}Leg"] = LEGS + name
    for k, step in enumerate(STEPS):
        prefix = step[0]
        base = f"{V}ToolBar/Viewport/Content/Page{k}/{prefix}_btn"
        c[f"{prefix}buttonitems"] = [base + "/Back", base + "/Icon"]
        c[f"{prefix}Tick"] = base + "/Tick"
        c[f"{prefix}BtnHand"] = base + f"/{prefix}BtnHand"
        c[f"{prefix}FillbarIcon"] = bar + f"{prefix}FillbarIcon"
    return obj("WaxControllManager", [c])


def wax_scene():
    client_animations()
    tools_animations()
    strip_animations()
    cam = obj("Main Camera", [{"type": "Camera", "orthographic_size": 9.6, "background": "#f6ddea"},
                              {"type": "fixAspect"}], tag="MainCamera", position=[0, 0, -10])
    spa = obj("Spa", [], [
        obj("Background", [renderer(BACKDROP, 0, "Background")]),
        obj("Chair", [renderer(WAX + "chair.svg", -60)], position=at(*CHAIR)),
    ])
    # The controller comes first: its step moves the probe under the finger before the probe and
    # the paint layers look under it in the same frame.
    objects = [cam, controller(), spa, client(), tools_rig(), burst(), canvas()]
    photos = [BACKDROP] + BACKGROUNDS[1:]
    add_photo_shoot(objects, background="/Spa/Background", controller="WaxControllManager",
                    snap="/Client/Head/SnapCamera", photos=photos)
    save(f"scenes/{SCENE}.json", {"objects": objects})


if __name__ == "__main__":
    wax_scene()
    print(f"wax_scenes: {SCENE}")
