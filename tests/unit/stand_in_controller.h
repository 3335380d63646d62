// A scene controller for tests of the behaviours that serve every client's scene (eyes, paint
// layers, the photo shoot): plain fields behind the SceneController seam, as a scene other than
// the hair salon's (the wax scene's) would fill them.
#pragma once
#include <optional>

#include "platform/particles.h"
#include "platform/ui.h"
#include "shell/SceneController.h"

struct StandInController : SceneController {
  bool mouseisdown = false;
  bool Photoshot = false;
  engine::Vec3 eyeposition;
  int selectedcontroller = 0;
  int CurrentlyPlayingCharacterNumber = 0;
  engine::Handle<engine::GameObject> fullOpeneye;
  engine::Handle<engine::ParticleSystem> registerpartical;
  int deselected = 0;  // times the tools were put away
  // The painting step's bar; reported only when `paints_layers` is set.
  bool paints_layers = false;
  float FillValue = 0;
  float fillbarcompValue = 0;
  engine::Handle<engine::UiImage> ProgressbarFill;
  engine::Handle<engine::GameObject> Tut_WorkingHand;

  bool pressed() const override { return mouseisdown; }
  bool photo_shot() const override { return Photoshot; }
  engine::Vec3 eye_target() const override { return eyeposition; }
  int chosen_tool() const override { return selectedcontroller; }
  engine::ParticleSystem* completion_effect() const override { return registerpartical.get(); }
  int client_number() const override { return CurrentlyPlayingCharacterNumber; }
  engine::GameObject* full_open_eye() const override { return fullOpeneye.get(); }
  void put_tools_away() override {
    ++deselected;
    Photoshot = true;
  }
  std::optional<PaintProgress> paint_progress() override {
    if (!paints_layers) return std::nullopt;
    return PaintProgress{&FillValue, &fillbarcompValue, ProgressbarFill.get(),
                         Tut_WorkingHand.get()};
  }
};
