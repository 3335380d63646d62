#!/usr/bin/env python3
"""Writes the shell's scenes and prefabs (splash, selection, main menu, client item) as JSON.

Run from the repository root: python3 tools/scenes/shell_scenes.py
The JSON files under content/ are what the game loads; this script only saves typing.
"""
import json
import os

ROOT = os.path.join(os.path.dirname(__file__), "..", "..", "content")
ART = "art/shell/"

# ---- building blocks ------------------------------------------------------------------------------


def rt(pos=(0, 0), size=(100, 100), amin=(0.5, 0.5), amax=None, pivot=(0.5, 0.5)):
    return {"type": "RectTransform", "anchor_min": list(amin), "anchor_max": list(amax or amin),
            "anchored_position": list(pos), "size_delta": list(size), "pivot": list(pivot)}


def full(inset=(0, 0)):
    return rt((0, 0), (-inset[0] * 2, -inset[1] * 2), (0, 0), (1, 1))


def obj(name, components=None, children=None, active=True, **extra):
    o = {"name": name}
    if not active:
        o["active"] = False
    o["components"] = components or []
    if children:
        o["children"] = children
    o.update(extra)
    return o


def half(svg):
    """A full-screen picture rasterised at most at half the reference size: one texel a pixel in
    the default 540 x 960 window and a quarter of the memory of a full-size one in larger ones."""
    return {"svg": svg, "max_scale": 0.5}


def particles(sprite_path=None, **kw):
    """A particle system component; `sprite_path` is its particles' picture."""
    c = {"type": "ParticleSystem", "play_on_awake": kw.pop("play_on_awake", True)}
    if sprite_path:
        c["sprite"] = sprite_path
    c.update(kw)
    return c


def image(sprite=None, color=None, raycast=True, **kw):
    c = {"type": "Image", "raycast_target": raycast}
    if sprite:
        c["sprite"] = sprite
    if color:
        c["color"] = color
    c.update(kw)
    return c


def text(s, size=56, color="#4a3b52", bold=False, align=1):
    return {"type": "Text", "text": s, "font_size": size, "color": color, "bold": bold, "alignment": align}


def action(target, method, arg=None):
    a = {"target": target, "method": method}
    if arg is not None:
        a["arg"] = arg
    return a


def button(target, method, arg=None, down=False):
    key = "on_pointer_down" if down else "on_click"
    return {"type": "Button", key: [action(target, method, arg)]}


def label(name, s, pos=(0, 0), size=(600, 90), font=52, color="#ffffff", bold=True, amin=(0.5, 0.5)):
    return obj(name, [rt(pos, size, amin), text(s, font, color, bold)])


def wide_button(name, caption, target, method, pos, alt=False, size=(440, 140), icon=None):
    kids = []
    if icon:
        kids.append(obj("Icon", [rt((-size[0] / 2 + 70, 0), (90, 90)), image(ART + icon, raycast=False)]))
        kids.append(obj("Label", [rt((35, 0), (size[0] - 150, size[1] - 30)),
                                  text(caption, 46, "#ffffff", True)]))
    else:
        kids.append(obj("Label", [rt((0, 0), (size[0] - 40, size[1] - 30)), text(caption, 50, "#ffffff", True)]))
    return obj(name, [rt(pos, size), image(ART + ("btn_wide_alt.svg" if alt else "btn_wide.svg")),
                      button(target, method)], kids)


def round_button(name, icon, target, method, pos, size=180, amin=(0.5, 0.5)):
    return obj(name, [rt(pos, (size, size), amin), image(ART + "btn_round.svg"), button(target, method)],
               [obj("Icon", [rt((0, 0), (size * 0.62, size * 0.62)), image(ART + icon, raycast=False)])])


def dialog(name, title, children, small=False, active=False):
    panel = "panel_small.svg" if small else "panel.svg"
    h = 700 if small else 1100
    return obj(name, [full()], [
        obj("Dim", [full(), image(None, "#0000008c")]),
        obj("Panel", [rt((0, 0), (900, h)), image(ART + panel)], [
            obj("Title", [rt((0, -h / 2 + 75), (780, 100)), text(title, 60, "#ffffff", True)]),
        ] + children),
    ], active=active)


def save(rel, doc):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def camera(color="#f6d6e4"):
    return obj("Main Camera", [{"type": "Camera", "orthographic_size": 9.6, "background": color}],
               tag="MainCamera", position=[0, 0, -10])


# ---- the persistent objects (first scene) ---------------------------------------------------------

GM = "/GameManager"
UNLOCK_THINGS = ["razor", "hairstyling", "curler", "trimmer", "hairdryer", "beardstyling", "straightener",
                 "kitty", "waxing", "dog"]


def thing_pictures(prefix):
    return [obj(f"{prefix}{i}_{t}", [rt((0, -60), (360, 360)), image(ART + f"thing_{t}.svg", raycast=False)],
                active=False) for i, t in enumerate(UNLOCK_THINGS)]


def game_manager():
    D = GM + "/Canvas/"
    settings = dialog("Settings_dialogue", "Settings", [
        obj("SoundRow", [rt((0, -300), (760, 150))], [
            obj("Caption", [rt((-150, 0), (420, 120)), text("Sound", 54, "#4a3b52", True, 0)]),
            obj("Toggle", [rt((230, 0), (200, 100)), image(None, "#00000000"), button(GM, "SoundsOnOff")], [
                obj("SoundOn", [rt((0, 0), (200, 100)), image(ART + "toggle_on.svg", raycast=False)]),
                obj("Sound_Off", [rt((0, 0), (200, 100)), image(ART + "toggle_off.svg", raycast=False)],
                    active=False),
            ]),
        ]),
        obj("AdsRow", [rt((0, -140), (760, 150))], [
            obj("Caption", [rt((-150, 0), (420, 120)), text("Personalised ads", 46, "#4a3b52", True, 0)]),
            obj("Toggle", [rt((230, 0), (200, 100)), image(None, "#00000000"), button(GM, "PersonalisedAdsOnOff")], [
                obj("personlized_ads_On", [rt((0, 0), (200, 100)), image(ART + "toggle_on.svg", raycast=False)]),
                obj("personlized_ads_off", [rt((0, 0), (200, 100)), image(ART + "toggle_off.svg", raycast=False)],
                    active=False),
            ]),
        ]),
        wide_button("Privacy", "Privacy", GM, "Privacy_policy_Visit", (-200, 40), True, (360, 130), "icon_privacy.svg"),
        wide_button("Terms", "Terms", GM, "TermsandCondition_Visit", (200, 40), True, (360, 130), "icon_terms.svg"),
        wide_button("MoreApps", "Games", GM, "MoreApps_Visit", (-200, 200), True, (360, 130), "icon_more.svg"),
        # The store's own review sheet, over the game.
        wide_button("RateUs", "Rate us", D + "Settings_dialogue/Panel/RateUs", "ShowInGameRating", (200, 200), True,
                    (360, 130), "icon_rate.svg") | {"components": [rt((200, 200), (360, 130)), image(ART + "btn_wide_alt.svg"),
                                                                  button(D + "Settings_dialogue/Panel/RateUs",
                                                                         "ShowInGameRating"),
                                                                  {"type": "InAppReview"}]},
        # Reopens the consent service's privacy options; it shows itself only where they are required.
        obj("ConsentPreferences", [rt((0, 322), (560, 100)), image(ART + "btn_wide_alt.svg"),
                                   button(D + "Settings_dialogue/Panel/ConsentPreferences", "OpenSettings"),
                                   {"type": "ConsentPreferences", "LoadingPanel": D + "LoadingScreen",
                                    "SettingsBtn": D + "Settings_dialogue/Panel/ConsentPreferences"}],
            [obj("Label", [rt((0, 0), (520, 80)), text("Privacy options", 42, "#ffffff", True)])]),
        wide_button("Ok", "OK", GM, "setting_Ok", (0, 460)),
    ])
    exit_panel = dialog("ExitPanal", "Leaving already?", [
        obj("Message", [rt((0, -60), (780, 200)), text("Do you really want to quit the salon?", 50)]),
        wide_button("Yes", "Quit", GM, "Exitgame", (-200, 190), True, (360, 130)),
        wide_button("No", "Stay", GM, "NotNo", (200, 190), False, (360, 130)),
    ], small=True)
    rate = dialog("RateUs_dialogue", "Enjoying the salon?", [
        obj("Stars", [rt((0, -200), (700, 140))],
            [obj(f"Star{i}", [rt((-240 + i * 120, 0), (110, 110)), image(ART + "icon_star.svg", raycast=False)])
             for i in range(5)]),
        obj("Message", [rt((0, 0), (780, 200)), text("Tell us with five stars - it helps us make more clients!", 48)]),
        wide_button("Rate", "Rate us", GM, "RateUs_Visit", (0, 230), False, (520, 140), "icon_rate.svg"),
        wide_button("NotNow", "Not now", GM, "rateUs_no", (0, 400), True, (520, 130)),
    ])
    no_internet = dialog("No_internet_dialogue", "No internet", [
        obj("Icon", [rt((0, -80), (200, 200)), image(ART + "icon_no_internet.svg", raycast=False)]),
        obj("Message", [rt((0, 80), (780, 100)), text("Please check your connection.", 48)]),
        wide_button("Ok", "OK", GM, "No_Internet_Ok", (0, 220)),
    ], small=True)
    no_video = dialog("No_videoAvailable_dialogue", "No video", [
        obj("Message", [rt((0, -20), (780, 200)), text("No video is available right now. Try again in a moment.", 48)]),
        wide_button("Ok", "OK", GM, "No_videoAvailable_Ok", (0, 200)),
    ], small=True)
    reward = dialog("Reward_video_dialogue", "Unlock now?", [
        obj("Icon", [rt((0, -90), (180, 180)), image(ART + "icon_video.svg", raycast=False)]),
        obj("Message", [rt((0, 50), (780, 100)), text("Watch a short video to unlock it.", 48)]),
        wide_button("Yes", "Watch", GM, "watch_Video_yes", (-200, 200), False, (360, 130)),
        wide_button("No", "No thanks", GM, "Watch_video_No", (200, 200), True, (360, 130)),
    ], small=True)
    privacy = dialog("Privacy_Policy_dialogue", "Privacy", [
        obj("Message", [rt((0, -120), (780, 400)),
                        text("We use your data to show ads and improve the game. Please read and accept our privacy policy.", 46)]),
        wide_button("Visit", "Read policy", GM, "Privacy_policy_Visit", (0, 170), True, (520, 130)),
        wide_button("Accept", "Accept", GM, "Privacy_policy_Accept", (0, 350), False, (520, 140)),
    ])
    locked = dialog("Locked_dialogue", "Locked", [
        obj("Message", [rt((0, 230), (800, 160)), text("", 48)]),
        wide_button("Close", "OK", GM, "locked_dialogue_disable", (0, 400)),
    ] + thing_pictures("Locked"))
    unlocked = dialog("UnLocked_dialogue", "Unlocked!", [
        obj("Rays", [rt((0, -60), (560, 560)), image(ART + "card_rays.svg", raycast=False)]),
        obj("Message", [rt((0, 230), (800, 160)), text("", 48)]),
        wide_button("Close", "Great!", GM, "Unlocked_dialogue_disable", (0, 400)),
    ] + thing_pictures("Unlocked"))
    # The drops are physics bodies in world units (1 unit = 100 reference pixels, y up) that fall
    # from the shower into the container's trigger; each one raises the fill bar.
    drop = obj("Drop", [rt((0, 0), (44, 60)), image(ART + "drop.svg", raycast=False),
                        {"type": "CircleCollider2D", "radius": 0.2},
                        {"type": "Rigidbody2D", "gravity_scale": 1, "freeze_rotation": True}],
               active=False, tag="drop")
    loading = obj("Loading", [full(), image(half(ART + "loading_bg.svg")), {"type": "loading_adCallOnLoading"}], [
        obj("ShowerHead", [rt((0, -420), (300, 220)), image(ART + "shower_head.svg", raycast=False)]),
        obj("Container", [rt((0, 120), (360, 420)), image(ART + "container.svg", raycast=False),
                          {"type": "BoxCollider2D", "size": [3.0, 1.2], "is_trigger": True},
                          {"type": "LoadingDrop", "LoadingFill": D + "Loading/Container/Fill"}], [
            obj("Fill", [rt((0, 10), (320, 380)),
                         image(ART + "container_fill.svg", raycast=False, fill_method=2, fill_origin=0,
                               fill_amount=0)]),
        ], position=[0, 0.2, 0]),
        obj("Shower", [rt((0, -330), (10, 10)),
                       {"type": "LoadingShowerDrops", "Drop": D + "Loading/DropTemplate/Drop", "Time": 0.3}],
            position=[0, 3.3, 0]),
        obj("DropTemplate", [rt((0, 0), (10, 10))], [drop]),
        obj("Label", [rt((0, 480), (800, 100)), text("Loading...", 60, "#ffffff", True)]),
    ], active=False)
    cover = obj("LoadingScreen", [full(), image(None, "#2b1d33e6")], [
        obj("Label", [rt((0, 0), (800, 100)), text("Please wait...", 60, "#ffffff", True)]),
    ], active=False)
    pictures = lambda prefix, dialog_name: [D + f"{dialog_name}/Panel/{prefix}{i}_{t}" for i, t in enumerate(UNLOCK_THINGS)]
    gm = {
        "type": "GameManager",
        "Loading": D + "Loading",
        "Locked_dialogue": D + "Locked_dialogue",
        "UnLocked_dialogue": D + "UnLocked_dialogue",
        "Reward_video_dialogue": D + "Reward_video_dialogue",
        "No_videoAvailable_dialogue": D + "No_videoAvailable_dialogue",
        "Privacy_Policy_dialogue": D + "Privacy_Policy_dialogue",
        "No_internet_dialogue": D + "No_internet_dialogue",
        "Settings_dialogue": D + "Settings_dialogue",
        "RateUs_dialogue": D + "RateUs_dialogue",
        "Locked_dialogue_texts": D + "Locked_dialogue/Panel/Message",
        "Photos_to_Unlock_tools": [1, 3, 4, 5, 7],
        "things_Unlocked_Dialogue": pictures("Unlocked", "UnLocked_dialogue"),
        "things_locked_Dialogue": pictures("Locked", "Locked_dialogue"),
        "Unlocked_dialogue_texts": D + "UnLocked_dialogue/Panel/Message",
        "SoundOn": D + "Settings_dialogue/Panel/SoundRow/Toggle/SoundOn",
        "Sound_Off": D + "Settings_dialogue/Panel/SoundRow/Toggle/Sound_Off",
        "personlized_ads_On": D + "Settings_dialogue/Panel/AdsRow/Toggle/personlized_ads_On",
        "personlized_ads_off": D + "Settings_dialogue/Panel/AdsRow/Toggle/personlized_ads_off",
        "PrivacyPolicy_Link": "https://velmarin.example/salon/privacy",
        "TermsandCondition_Link": "https://velmarin.example/salon/terms",
        "RateUs_Link": "https://play.google.com/store/apps/details?id=com.velmarin.salon",
        "MoreApp_link": "https://play.google.com/store/apps/developer?id=Velmarin",
        "ExitPanal": D + "ExitPanal",
        "EventSrt": "SLN",
        "LoadingScreen": D + "LoadingScreen",
    }
    canvas = obj("Canvas", [{"type": "Canvas", "sorting_order": 100}, full()],
                 [loading, cover, locked, unlocked, reward, no_video, privacy, no_internet, settings, rate, exit_panel])
    # The salon puts a locked tool's line and picture into the locked dialog; the picture opens it.
    locked_shown = {"type": "DialogShownWithPicture", "Panel": D + "Locked_dialogue",
                    "Pictures": pictures("Locked", "Locked_dialogue")}
    return obj("GameManager", [gm, locked_shown], [canvas])


def sound_manager():
    sources = [("ToolSound", True), ("OneShot", False), ("RegisterOneShot", False), ("BGAudioSource", True),
               ("ButtonClickAudioSource", False)]
    clips = ["HairDryer", "Shampoo", "Towel", "HairBrush", "Scissor", "Machine", "HairGrow", "HairColour", "Razer",
             "Straightner", "Curler", "Shower", "register", "indicator", "WaxStripApply", "WaxStripRemove",
             "pagechange", "ButtonClick", "ToolPickUp", "lockedSelection", "SceneSelection", "cameraShutter",
             "MainMenu", "Selection", "UncleGamePlay"]
    c = {"type": "ToolsSoundsManager"}
    for s, _ in sources:
        c[s] = "/ToolsSoundsManager/" + s
    for clip in clips:
        c[clip] = f"audio/{clip}.wav"
    volume = {"BGAudioSource": 0.55, "ToolSound": 0.8}
    kids = [obj(s, [{"type": "AudioSource", "loop": loop, "volume": volume.get(s, 1.0)}]) for s, loop in sources]
    return obj("ToolsSoundsManager", [c], kids)


def splash():
    canvas = obj("SplashCanvas", [{"type": "Canvas"}, full()], [
        obj("Background", [full(), image(half(ART + "bg_splash.svg"), raycast=False)]),
        obj("Logo", [rt((0, -330), (800, 400)), image(ART + "logo.svg", raycast=False)]),
        obj("ProgressFrame", [rt((0, 600), (800, 70)), image(ART + "progress_frame.svg", raycast=False)], [
            obj("ProgressFill", [rt((0, 0), (780, 50)),
                                 image(ART + "progress_fill.svg", raycast=False, fill_method=1, fill_origin=0,
                                       fill_amount=0)]),
        ]),
        obj("Label", [rt((0, 690), (800, 80)), text("Getting the salon ready...", 46, "#7a4a6e", True)]),
    ])
    splash_logic = obj("Splash", [{"type": "SplashLoadingDummy", "LoadingBar": "/SplashCanvas/ProgressFrame/ProgressFill",
                                   "LoadingDuration": 7},
                                  {"type": "SplashManager", "Callback": "/Splash",
                                   "resourcePath": "Prefabs/PolicyPanel (Portrait)", "ShowAppopenOnLoad": True}])
    # The ads manager starts the primary analytics service once the policy gate has been passed.
    reporter = obj("FirebaseInitialize", [{"type": "FirebaseInitialize"}])
    # Weekend reminders, scheduled once per installation.
    reminders = obj("MobileNotification", [{
        "type": "MobileNotificationScript",
        "Notification_Title_01": "Your clients are waiting!",
        "Notification_Text_01": "Lily needs a new look. Come back to the salon!",
        "Notification_Title_02": "Weekend makeover time",
        "Notification_Text_02": "Brush, cut, dye and style: new clients and tools are waiting for you in the salon "
                                "this weekend. Take a photo of every finished look to fill your album!"}])
    import ads_scenes
    save("scenes/Splash.json", {"objects": [camera(), game_manager(), sound_manager(), ads_scenes.ads_manager(),
                                            reporter, reminders, canvas, splash_logic]})


# ---- selection screen -----------------------------------------------------------------------------

# (scene, portrait, caption, client number, locked)
CLIENTS = [
    ("GirlHair", "girl", "Lily", 4, False),
    ("UncleHair", "uncle", "Uncle Bob", 8, True),
    ("GirlHair1", "girl1", "Sunny", 12, True),
    ("GirlHair2", "girl2", "Mia", 11, True),
    ("GirlHair3", "girl3", "Ruby", 5, True),
    ("GirlHair4", "girl4", "Rosa", 3, True),
    ("ManHair", "man", "Leo", 6, True),
    ("GirlHair5", "girl5", "Amara", 2, True),
    ("CatHair", "cat", "Whiskers", 10, True),
    ("WaxHair", "waxgirl", "Spa day", 1, True),
    ("DogHair", "dog", "Buddy", 9, True),
    ("GirlHair6", "girl6", "Zuri", 7, True),
]


def client_item_prefab():
    item = obj("ClientItem", [
        rt((0, 0), (460, 560), (0.5, 0)),
        image(ART + "card.svg"),
        {"type": "Button", "on_click": [action("", "OnCharClik")]},
        {"type": "Animator", "controller": "animations/client_item.controller.json", "enabled": False},
        {"type": "SelectChar", "Particals": "Sparkles", "Anim": "", "Lock": "Lock", "SelectionScessors": "Scissors",
         "SelectionRays": "Rays", "GrayScaleItems_Array": ["Card", "Portrait", "Name"], "isLock": True,
         "NameText": "Name/Label"},
    ], [
        obj("Rays", [rt((0, 0), (520, 620)), image(ART + "card_rays.svg", raycast=False)], active=False),
        obj("Card", [rt((0, 0), (460, 560)), image(ART + "card.svg", raycast=False), {"type": "Grayscale"}]),
        obj("Portrait", [rt((0, -30), (400, 480)), image(None, raycast=False), {"type": "Grayscale"}]),
        obj("Name", [rt((0, 230), (420, 70)), image(ART + "btn_wide.svg", raycast=False), {"type": "Grayscale"}], [
            obj("Label", [rt((0, 0), (400, 60)), text("", 42, "#ffffff", True)]),
        ]),
        obj("Lock", [rt((150, -200), (120, 146)), image(ART + "padlock.svg", raycast=False)], active=False),
        obj("Scissors", [rt((-170, -220), (130, 130)), image(ART + "card_scissors.svg", raycast=False)], active=False),
        obj("Sparkles", [rt((0, -40), (10, 10)),
                         {"type": "Animation", "clips": ["animations/sparkle_burst.anim.json"],
                          "play_automatically": True}],
            [obj(f"Spark{i}", [rt((0, 0), (70, 70)), image(ART + "sparkle.svg", raycast=False)])
             for i in range(8)], active=False),
    ])
    save("prefabs/ClientItem.json", item)


def video_offer():
    b = wide_button("WatchVideo", "Tap a locked client", "#GameManager", "Watch_video_Btn", (0, -270), False,
                    (760, 150), "icon_video.svg")
    b["components"] = [rt((0, -270), (760, 150), (0.5, 1)), image(ART + "btn_wide.svg"),
                       button("#GameManager", "Watch_video_Btn") | {"interactable": False},
                       {"type": "Grayscale", "on": True}]
    for kid in b["children"]:
        if kid["name"] == "Icon":
            kid["components"].append({"type": "Grayscale", "on": True})
    return b


def selection():
    items = []
    for i, (scene, portrait, caption, number, locked) in enumerate(CLIENTS):
        col, row = i % 2, i // 2
        items.append({
            "prefab": "ClientItem", "name": "Item_" + scene,
            "components": [rt((-250 + col * 500, 40 + row * 600), (460, 560), (0.5, 0), pivot=(0.5, 0)),
                           {"type": "Image"}, {"type": "Button"}, {"type": "Animator"},
                           {"type": "SelectChar", "SceneName": scene, "CurrentCharIndux": number, "isLock": locked,
                            "sceneSelection": "/SelectionController"}],
            "children": [
                {"name": "Portrait", "components": [{"type": "RectTransform"},
                                                    {"type": "Image", "sprite": f"art/clients/{portrait}.svg"}]},
                {"name": "Name", "children": [{"name": "Label", "components": [{"type": "RectTransform"},
                                                                              {"type": "Text", "text": caption}]}]},
            ],
        })
    rows = (len(CLIENTS) + 1) // 2
    canvas = obj("Canvas", [{"type": "Canvas"}, full()], [
        obj("Background", [full(), image(ART + "bg_selection.svg", raycast=False)]),
        obj("TitleBack", [rt((0, 130), (600, 120), (0.5, 0)), image(ART + "btn_wide.svg", raycast=False)], [
            obj("Title", [rt((0, -4), (560, 100)), text("Choose a client", 58, "#ffffff", True)]),
        ]),
        round_button("HomeBtn", "icon_home.svg", "/SelectionController", "Home", (120, 130), 170, (0, 0)),
        round_button("AlbumBtn", "icon_album.svg", "/SelectionController", "Album_Gallery", (-120, 130), 170, (1, 0)),
        obj("Clients", [rt((0, -60), (0, -680), (0, 0), (1, 1)), image(None, "#00000000"),
                        {"type": "ScrollRect", "content": "/Canvas/Clients/Content", "horizontal": False,
                         "vertical": True}, {"type": "RectMask"}], [
            obj("Content", [rt((0, 0), (0, rows * 600 + 60), (0, 0), (1, 0), pivot=(0.5, 0))], items),
        ]),
        # The game manager lives in the first scene: buttons here find it by its class.
        # Above the banner that the ad framework anchors at the bottom of the screen. Grey and
        # closed until a locked client is tapped; then it names that client.
        video_offer(),
    ])
    controller = obj("SelectionController", [{"type": "SceneSelection", "HomeBtn": "/Canvas/HomeBtn",
                                              "WatchVideoBtn": "/Canvas/WatchVideo",
                                              "WatchVideoText": "/Canvas/WatchVideo/Label"}])
    save("scenes/Selection_1.json", {"objects": [camera(), canvas, controller]})


def main_menu():
    canvas = obj("Canvas", [{"type": "Canvas"}, full()], [
        obj("Background", [full(), image(ART + "bg_mainmenu.svg", raycast=False)]),
        obj("Logo", [rt((0, -420), (800, 400)), image(ART + "logo.svg", raycast=False)]),
        obj("Play", [rt((0, 250), (520, 200)), image(ART + "btn_play.svg"), button("/MainMenu", "Play")]),
        round_button("Settings", "icon_settings.svg", "/MainMenu", "Setting_btn", (-150, 560), 180),
        round_button("Privacy", "icon_privacy.svg", "/MainMenu", "ShowPrivacyPanel", (150, 560), 180),
    ])
    save("scenes/MainMenu.json", {"objects": [camera(), canvas, obj("MainMenu", [{"type": "MainMenu"}])]})


def animations():
    save("animations/client_item.controller.json", {
        "parameters": {"Selected": "bool"},
        "default": "Idle",
        "states": {"Idle": {"clip": "animations/client_idle.anim.json"},
                   "Selected": {"clip": "animations/client_selected.anim.json"}},
        "transitions": [{"from": "Idle", "to": "Selected", "conditions": [["Selected", "if"]]},
                        {"from": "Selected", "to": "Idle", "conditions": [["Selected", "ifnot"]]}],
    })
    import math
    curves = []
    for i in range(8):
        a = i * math.pi / 4 + 0.3
        r = 230 + (i % 3) * 30
        end = [round(math.cos(a) * r), round(math.sin(a) * r)]
        curves.append({"path": f"Spark{i}", "property": "RectTransform.anchored_position",
                       "keys": [[0, [0, 0]], [0.7, end]]})
        curves.append({"path": f"Spark{i}", "property": "Image.color",
                       "keys": [[0, [1, 1, 1, 1]], [0.45, [1, 1, 0.8, 1]], [0.9, [1, 1, 0.8, 0]]]})
        curves.append({"path": f"Spark{i}", "property": "scale",
                       "keys": [[0, [0.3, 0.3, 1]], [0.3, [1.2, 1.2, 1]], [0.9, [0.6, 0.6, 1]]]})
    save("animations/sparkle_burst.anim.json", {"length": 0.9, "loop": False, "curves": curves})
    save("animations/client_idle.anim.json", {
        "length": 2.4, "loop": True,
        "curves": [{"path": "Portrait", "property": "scale",
                    "keys": [[0, [1, 1, 1]], [1.2, [1.025, 1.025, 1]], [2.4, [1, 1, 1]]]}],
    })
    save("animations/client_selected.anim.json", {
        "length": 0.6, "loop": False,
        "curves": [{"path": "", "property": "scale",
                    "keys": [[0, [1, 1, 1]], [0.15, [1.12, 1.12, 1]], [0.35, [0.96, 0.96, 1]], [0.6, [1.05, 1.05, 1]]]},
                   {"path": "Scissors", "property": "active", "keys": [[0, True]], "step": True}],
    })


if __name__ == "__main__":
    import ads_scenes
    ads_scenes.main()
    splash()
    client_item_prefab()
    selection()
    main_menu()
    animations()
