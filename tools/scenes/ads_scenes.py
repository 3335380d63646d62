#!/usr/bin/env python3
"""Writes the ad framework's content: the ads manager object of the first scene, the policy panel
and connectivity panel prefabs, and the developer's "AdsTest" scene.

Run from the repository root: python3 tools/scenes/ads_scenes.py (shell_scenes.py calls it too,
since the first scene carries the ads manager).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import shell_scenes as s  # noqa: E402

ART = s.ART
ADS = "/AdsManager"

# Ad unit identifiers of the sandbox networks (the real ones are configured per release build).
ADMOB_UNITS = {
    "AppID": "ca-app-pub-1234567890123456~1000000000",
    "BannerID": "ca-app-pub-1234567890123456/1000000001",
    "MrecID": "ca-app-pub-1234567890123456/1000000002",
    "InterstitialID": "ca-app-pub-1234567890123456/1000000003",
    "RewardedID": "ca-app-pub-1234567890123456/1000000004",
    "AppOpenID": "ca-app-pub-1234567890123456/1000000005",
}
MAX_UNITS = {
    "MaxSDKKey": "salon-sandbox-sdk-key",
    "MaxBanner": "salon_max_banner",
    "MaxInterstitial": "salon_max_interstitial",
    "MaxRewarded": "salon_max_rewarded",
    "MaxAppopen": "salon_max_appopen",
}


def ads_manager():
    """The persistent ads manager with its adapters, consent controller, connectivity panel manager
    and remote-settings fetcher as children."""
    c = {"type": "AdsManager", "Admob": ADS + "/Admob", "Applovin": ADS + "/Applovin",
         "ConsentSettings": ADS + "/Consent", "InternetPanel": ADS + "/InternetPanel",
         "RemoteConfig": ADS + "/RemoteConfig", "PrivacyPolicy": "https://velmarin.example/salon/privacy",
         "BannerBgColor": [0, 0, 0, 1], "BannerSize": 0, "BannerPos": 1, "MrecPos": 4}
    c.update(ADMOB_UNITS)
    c.update(MAX_UNITS)
    return s.obj("AdsManager", [c], [
        s.obj("Admob", [{"type": "AdNetworkAdmob"}]),
        s.obj("Applovin", [{"type": "AdNetworkAppLovin"}]),
        s.obj("Consent", [{"type": "AdmobConsentController"}]),
        s.obj("InternetPanel", [{"type": "InternetPanelManager", "Visibility": 1}]),
        s.obj("RemoteConfig", [{"type": "FetchAdsRemoteSettings"}]),
    ])


def policy_panel():
    accept = s.obj("AcceptBtn", [s.rt((0, 330), (560, 150)), s.image(ART + "btn_wide.svg"), {"type": "Button"}],
                   [s.obj("Label", [s.rt((0, 0), (520, 110)), s.text("Accept", 56, "#ffffff", True)])])
    policy = s.obj("PolicyBtn", [s.rt((0, 160), (560, 130)), s.image(ART + "btn_wide_alt.svg"), {"type": "Button"}],
                   [s.obj("Label", [s.rt((0, 0), (520, 100)), s.text("Privacy Policy", 48, "#ffffff", True)])])
    panel = s.obj("Panel", [s.rt((0, 0), (900, 1100)), s.image(ART + "panel.svg")], [
        s.obj("Title", [s.rt((0, -475), (780, 100)), s.text("Your privacy", 60, "#ffffff", True)]),
        s.obj("Icon", [s.rt((0, -300), (200, 200)), s.image(ART + "icon_privacy.svg", raycast=False)]),
        s.obj("Message", [s.rt((0, -40), (760, 300)),
                          s.text("We show ads to keep the salon free. Please read our privacy policy and "
                                 "accept it to start playing.", 44)]),
        policy, accept,
    ])
    root = s.obj("PolicyPanel", [{"type": "Canvas", "sorting_order": 300}, s.full(),
                                 {"type": "SplashPolicyPanel", "m_AcceptBtn": "Panel/AcceptBtn",
                                  "m_PolicyBtn": "Panel/PolicyBtn"}],
                 [s.obj("Dim", [s.full(), s.image(ART + "dim.svg")]), panel])
    s.save("prefabs/PolicyPanel (Portrait).json", root)


def internet_panel():
    retry = s.obj("RetryBtn", [s.rt((0, 330), (560, 150)), s.image(ART + "btn_wide.svg"),
                               s.button("", "Panel_RetryBtn")],
                  [s.obj("Label", [s.rt((0, 0), (520, 110)), s.text("Retry", 56, "#ffffff", True)])])
    panel = s.obj("Panel", [s.rt((0, 0), (900, 1000)), s.image(ART + "panel.svg")], [
        s.obj("Title", [s.rt((0, -425), (780, 100)), s.text("No connection", 60, "#ffffff", True)]),
        s.obj("Icon", [s.rt((0, -170), (220, 220)), s.image(ART + "icon_no_internet.svg", raycast=False)]),
        s.obj("Message", [s.rt((0, 80), (760, 220)),
                          s.text("The salon needs the internet. Please check your connection.", 46)]),
        retry,
    ])
    root = s.obj("InternetPanel", [{"type": "Canvas", "sorting_order": 400}, s.full(),
                                   {"type": "NoInternetPanel", "PauseTimeScale": True, "MuteAudioListner": True}],
                 [s.obj("Dim", [s.full(), s.image(ART + "dim.svg")]), panel])
    s.save("prefabs/InternetPanel.json", root)


def ads_test_scene():
    actions = [("Interstitial", "ShowInterstitial"), ("Rewarded", "ShowRewarded"),
               ("Show banner", "ShowBanner"), ("Hide banner", "HideBanner"), ("Destroy banner", "DestroyBanner"),
               ("Show MREC", "ShowMREC"), ("Hide MREC", "HideMREC"), ("Destroy MREC", "DestroyMREC"),
               ("Privacy policy", "PrivacyPolicy"), ("Reload scene", "ReloadScene")]
    buttons = []
    for i, (caption, method) in enumerate(actions):
        col, row = i % 2, i // 2
        buttons.append(s.wide_button(method + "Btn", caption, "/TestAds", method,
                                     (-245 + col * 490, -620 + row * 190), col == 1, (470, 150)))
    canvas = s.obj("Canvas", [{"type": "Canvas"}, s.full()], [
        s.obj("Background", [s.full(), s.image(ART + "bg_mainmenu.svg", raycast=False)]),
        s.label("Title", "Ads test", (0, -820), (800, 110), 64, "#7a4a6e"),
        s.obj("RewardPlate", [s.rt((0, 420), (760, 130)), s.image(ART + "btn_wide.svg", raycast=False)]),
        s.obj("RewardCounter", [s.rt((0, 416), (720, 90)), s.text("Reward Count : 0", 52, "#ffffff", True)]),
    ] + buttons)
    logic = s.obj("TestAds", [{"type": "TestAds", "RewardCounter": "/Canvas/RewardCounter"}])
    s.save("scenes/AdsTest.json", {"objects": [s.camera(), canvas, logic]})


def main():
    policy_panel()
    internet_panel()
    ads_test_scene()


if __name__ == "__main__":
    main()
