#!/usr/bin/env python3
"""Writes the photo shoot prefab (camera button, background swatches, flash, snapshot overlay and
the photo dialog) and adds the photo shoot to a hair scene's object list.

Run from anywhere: python3 tools/scenes/photo_scenes.py (the prefab only). The hair scene
generator calls add_photo_shoot() on each scene it writes.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from shell_scenes import action, full, half, image, obj, rt, save, text  # noqa: E402

PHOTO = "art/photo/"
SALON = "art/salon/"
SHELL = "art/shell/"
UI = "/PhotoShootUI/"
SHOOT = "#PhotoShoot"
SAVER = "#DialogSavePictureManager"

# Backdrops the swatches put behind the client (index = ChangeBackGround argument).
BACKGROUNDS = [half(SALON + "salon_bg.svg"), half(PHOTO + "bg_pink.svg"), half(PHOTO + "bg_blue.svg")]
# Pictures the dialog's picture buttons put into the photo frame instead of the capture.
CARDS = ["card_hearts.svg", "card_stars.svg", "card_flowers.svg"]


def wide(name, caption, target, method, pos, alt=False):
    return obj(name, [rt(pos, (420, 140)), image(SHELL + ("btn_wide_alt.svg" if alt else "btn_wide.svg")),
                      {"type": "Button", "on_click": [action(target, method)]}],
               [obj("Label", [rt((0, 0), (380, 110)), text(caption, 52, "#ffffff", True)])])


def controls():
    """Camera button with the backdrop swatches under it; hidden together while a photo is taken."""
    swatches = [obj(f"Background{i}", [rt((-105, 300 + i * 150), (120, 120), (1, 0)), image(SHELL + "btn_round.svg"),
                                       {"type": "Button", "on_click": [action(SHOOT, "ChangeBackGround", i)]}],
                    [obj("Picture", [rt((0, 0), (84, 84)), image(bg, raycast=False, preserve_aspect=True)])])
                for i, bg in enumerate(BACKGROUNDS)]
    camera = obj("Camera_btn", [rt((-105, 105), (150, 150), (1, 0)), image(SALON + "btn_camera.svg"),
                                {"type": "Button", "on_click": [action(SHOOT, "EnableFlash")]}])
    return obj("Controls", [full()], [camera] + swatches)


def dialog():
    cards = [obj(f"Picture{i}", [rt((-180 + i * 180, 500), (110, 196)),
                                 {"type": "RawImage", "texture": PHOTO + card},
                                 {"type": "Button", "on_click": [action(f"PhotoDialogue/Panel/Picture{i}", "ChangePhoto")]},
                                 {"type": "ChangeFrame"}])
             for i, card in enumerate(CARDS)]
    frame = obj("PhotFrame", [rt((0, -62), (500, 889)), image(None, "#ffffff"),
                              {"type": "ScrollRect", "content": UI + "PhotoDialogue/Panel/PhotFrame/Photo",
                               "horizontal": False, "vertical": False},
                              {"type": "RectMask"}], [
        obj("Photo", [rt((0, 0), (476, 865)), {"type": "RawImage", "raycast_target": False}]),
    ])
    panel = obj("Panel", [rt((0, 0), (960, 1700)), image(SHELL + "panel.svg")], [
        obj("Title", [rt((0, -775), (800, 100)), text("Your photo!", 64, "#ffffff", True)]),
        frame,
    ] + cards + [
        wide("Save", "Save", SAVER, "DownloadImage", (-230, 715)),
        wide("Share", "Share", SAVER, "ShareImageToSocialMedia", (230, 715), alt=True),
    ])
    return obj("PhotoDialogue", [full()], [obj("Dim", [full(), image(SHELL + "dim.svg")]), panel], active=False)


def photo_shoot_prefab():
    ui = obj("PhotoShootUI", [{"type": "Canvas", "sorting_order": 20}, full()], [
        controls(),
        obj("SnapCamera", [full(), image(half(PHOTO + "snap_frame.svg"), raycast=False)], active=False),
        obj("Flash", [full(), image(None, "#fffdf5", raycast=False)], active=False),
        dialog(),
    ])
    save("prefabs/PhotoShootUI.json", ui)


def snap_frame():
    """The frame laid over the picture while it is taken (a screen-space canvas of its own)."""
    return obj("Frame", [{"type": "Canvas", "sorting_order": 21}, full()],
               [obj("Picture", [full(), image(half(PHOTO + "snap_frame.svg"), raycast=False)])])


def add_photo_shoot(objects, background="/Salon/Background", hidden="/Canvas", controller="HairControllManager",
                    snap=UI + "SnapCamera", photos=None):
    """Adds the photo shoot to a scene's objects: the prefab, the shoot and the capture manager.

    The scene's own camera button (if its UI has one at `hidden`/Camera_btn) gives way to the
    prefab's, and the controller's camera button field points at the prefab's. `photos` replaces
    the backdrops the swatches offer (and the swatches' pictures) for a scene with its own backdrop.
    """
    for o in objects:
        if o.get("name") == hidden.strip("/"):
            o["children"] = [c for c in o.get("children", []) if c.get("name") != "Camera_btn"]
        for c in o.get("components", []):
            if c.get("type") == controller and "camera_btn" in c:
                c["camera_btn"] = UI + "Controls/Camera_btn"
    instance = {"prefab": "PhotoShootUI", "name": "PhotoShootUI"}
    if photos:
        instance["children"] = [{"name": "Controls", "children": [
            {"name": f"Background{i}", "children": [
                {"name": "Picture", "components": [{"type": "RectTransform"}, {"type": "Image", "sprite": bg}]}]}
            for i, bg in enumerate(photos)]}]
    objects.append(instance)
    objects.append(obj("PhotoShoot", [{
        "type": "PhotoShoot",
        "Flash": UI + "Flash",
        "Photos": photos or BACKGROUNDS,
        "BackGround": background,
        "SnapCamera": snap,
        "CameraButton": UI + "Controls",
        "thingstodisable": hidden,
        "manager": "/DialogSavePictureManager",
        "PhotoFrame": UI + "PhotoDialogue/Panel/PhotFrame/Photo",
    }]))
    objects.append(obj("DialogSavePictureManager", [{
        "type": "DialogSavePictureManager",
        "PhotoDialogue": UI + "PhotoDialogue",
        "PhotFrame": UI + "PhotoDialogue/Panel/PhotFrame",
    }]))
    return objects


if __name__ == "__main__":
    photo_shoot_prefab()
    print("photo_scenes: prefabs/PhotoShootUI.json")
