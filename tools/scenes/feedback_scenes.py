#!/usr/bin/env python3
"""Writes the prefabs of the hair scenes' feedback: the foam bubble the shampoo lays, the shower's
water, the completion burst and the small sparkle on a changed strand. salon_scenes.py places them
in every hair scene.

Run from anywhere: python3 tools/scenes/feedback_scenes.py   (salon_scenes.py runs it too)

Sizes are world units (100 reference pixels a unit); particles are drawn upright, their size the
picture's longer side.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from shell_scenes import obj, particles, save  # noqa: E402

SALON = "art/salon/"


def burst(sprite_path, count, **kw):
    """A particle system that emits `count` particles each time it is played, and nothing else."""
    return particles(sprite_path, play_on_awake=False, looping=False, duration=0.5, emission_rate=0,
                     burst_count=count, **kw)


def foam_bubble():
    """The shampoo_bubbles template: the bubble (collider, tag and shrink behaviour the shampoo and
    the shower work with) keeps to the finger's spot; its picture, a child, is placed in the cloud
    that grows there."""
    puff = obj("Puff", [
        {"type": "SpriteRenderer", "sprite": SALON + "foam_puff_1.svg", "sorting_order": -20},
        {"type": "FoamPuff", "pictures": [SALON + f"foam_puff_{i}.svg" for i in (1, 2, 3)],
         "spread": 0.09, "max_spread": 0.9, "near": 0.3, "size": [0.9, 1.3], "grow_time": 0.3},
    ])
    save("prefabs/FoamBubble.json", obj("FoamBubble", [
        {"type": "CircleCollider2D", "radius": 0.55, "is_trigger": True},
        {"type": "bubbleRemover"},
    ], [puff], tag="bubbles", scale=[0.6, 0.6, 1]))


def shower_spray():
    """The water the shower head shows while pressed (its ShowerParticals): a stream down from the
    nozzle that lands on the hair with a splash of water thrown up and drops flying off."""
    splash = obj("Splash", [
        particles(SALON + "particle_splash.svg", play_on_awake=False, emission_rate=22,
                  start_lifetime=[0.14, 0.24], start_speed=[0, 0.3], start_size=[0.6, 0.95], spread_angle=50,
                  start_color=[1, 1, 1, 0.95], end_color=[1, 1, 1, 0], max_particles=40,
                  sorting_layer="Foreground", sorting_order=19),
    ], [
        obj("Drops", [
            particles(SALON + "hair_drop.svg", play_on_awake=False, emission_rate=70,
                      start_lifetime=[0.25, 0.4], start_speed=[1.6, 3.2], start_size=[0.1, 0.18], spread_angle=150,
                      gravity=[0, -12], start_color=[1, 1, 1, 0.95], end_color=[1, 1, 1, 0.2], max_particles=60,
                      sorting_layer="Foreground", sorting_order=19),
        ]),
    ], rotation=[0, 0, 180])
    def jet(size=(0.7, 1.0), spread=14, rate=260, alpha=0.95):
        return particles(SALON + "particle_stream.svg", emission_rate=rate, start_lifetime=[0.15, 0.2],
                         start_speed=[6, 7], start_size=list(size), spread_angle=spread, gravity=[0, -4],
                         start_color=[1, 1, 1, alpha], end_color=[1, 1, 1, 0.7 * alpha], max_particles=160,
                         sorting_layer="Foreground", sorting_order=19)

    # Three jets across the nozzle's face make the stream as wide as the shower head's rose.
    save("prefabs/ShowerSpray.json", obj("Spray", [
        jet(),
        {"type": "ShowerStream", "streams": ["", "JetLeft", "JetRight"], "splash": "Splash",
         "splashes": ["Splash", "Splash/Drops"], "reach": 2.4, "min_reach": 0.9, "step": 0.1},
    ], [
        obj("JetLeft", [jet((0.6, 0.9), 12, 180, 0.85)], position=[-0.16, 0, 0]),
        obj("JetRight", [jet((0.6, 0.9), 12, 180, 0.85)], position=[0.16, 0, 0]),
        splash,
    ], rotation=[0, 0, 180]))


def sparkle_burst():
    """The completion effect (the controller's registerpartical): gold stars, and with them a warm
    flash, white glitter, hearts and confetti."""
    save("prefabs/SparkleBurst.json", obj("RegisterBurst", [
        burst(SALON + "particle_star.svg", 24, max_particles=60, start_lifetime=[0.8, 1.3], start_speed=[3, 7],
              start_size=[0.35, 0.6], spread_angle=360, gravity=[0, -4], sorting_layer="Foreground",
              sorting_order=30),
        {"type": "SparkleBurst", "layers": ["Glow", "Glitter", "Hearts", "ConfettiPink", "ConfettiMint"]},
    ], [
        obj("Glow", [burst(SALON + "particle_glow.svg", 1, start_lifetime=0.5, start_speed=0, start_size=3.4,
                           start_color=[1, 0.92, 0.6, 1], end_color=[1, 0.85, 0.5, 0], max_particles=2,
                           sorting_layer="Foreground", sorting_order=28)]),
        obj("Glitter", [burst(SALON + "particle_twinkle.svg", 40, start_lifetime=[0.5, 1.1], start_speed=[1, 7],
                              start_size=[0.18, 0.45], spread_angle=360, gravity=[0, -1],
                              start_color=[1, 1, 0.95, 1], end_color=[1, 0.8, 0.95, 0], max_particles=80,
                              sorting_layer="Foreground", sorting_order=31)]),
        obj("Hearts", [burst(SALON + "particle_heart.svg", 8, start_lifetime=[0.9, 1.4], start_speed=[2.5, 5.5],
                             start_size=[0.3, 0.5], spread_angle=360, gravity=[0, -3], max_particles=16,
                             sorting_layer="Foreground", sorting_order=30)]),
        obj("ConfettiPink", [burst(SALON + "particle_confetti.svg", 16, start_lifetime=[1.0, 1.6],
                                   start_speed=[3.5, 7.5], start_size=[0.16, 0.28], spread_angle=360, gravity=[0, -5],
                                   start_color=[1, 0.55, 0.75, 1], end_color=[1, 0.55, 0.75, 0], max_particles=32,
                                   sorting_layer="Foreground", sorting_order=30)]),
        obj("ConfettiMint", [burst(SALON + "particle_confetti.svg", 16, start_lifetime=[1.0, 1.6],
                                   start_speed=[3.5, 7.5], start_size=[0.16, 0.28], spread_angle=360, gravity=[0, -5],
                                   start_color=[0.45, 0.85, 0.8, 1], end_color=[0.45, 0.85, 0.8, 0],
                                   max_particles=32, sorting_layer="Foreground", sorting_order=30)]),
    ]))


def strand_sparkle():
    """A few twinkles where a tool has just dyed, cut, curled or straightened a strand."""
    save("prefabs/StrandSparkle.json", obj("StrandSparkle", [
        particles(SALON + "particle_twinkle.svg", play_on_awake=False, emission_rate=0,
                  start_lifetime=[0.45, 0.7], start_speed=[0.4, 1.4], start_size=[0.22, 0.42], spread_angle=360,
                  gravity=[0, 0.6], start_color=[1, 0.97, 0.75, 1], end_color=[1, 0.85, 0.95, 0], max_particles=90,
                  sorting_layer="Foreground", sorting_order=22),
        {"type": "StrandSparkle", "per_strand": 3, "per_frame": 24},
    ]))


def write_prefabs():
    foam_bubble()
    shower_spray()
    sparkle_burst()
    strand_sparkle()


if __name__ == "__main__":
    write_prefabs()
