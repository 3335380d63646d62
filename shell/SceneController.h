// What the behaviours shared by every client's scene (eyes, ambient effects, paint layers, the
// photo shoot) need from the scene's controller. The hair salon's controller implements it, and so
// will any other scene that grooms a client; nothing outside a controller's own folder names its
// class.
#pragma once
#include <optional>

#include "platform/math.h"
#include "platform/object.h"
#include "platform/signal.h"
#include "shell/ToolsSoundsManager.h"

namespace engine {
class Button;
class ParticleSystem;
class UiImage;
}  // namespace engine

// The progress bar that a painting step's layers fill, as the controller keeps it.
struct PaintProgress {
  float* FillValue = nullptr;         // texels painted or rubbed so far
  float* fillbarcompValue = nullptr;  // texels that fill the bar
  engine::UiImage* ProgressbarFill = nullptr;
  engine::GameObject* Tut_WorkingHand = nullptr;  // hidden once the player works
};

// A paint layer (an editable picture a tool point paints in or rubs off) as the controller of its
// scene works it, when that scene decides per layer what a stroke does.
class PaintLayer : public engine::Component {
 public:
  // The object of the collider under the layer's tool point this frame, or nullptr.
  virtual engine::GameObject* hit_object() const = 0;
  // One paint or rub step at the tool point.
  virtual void paint_step() = 0;
  // All but the last few of the layer's texels have been changed.
  virtual bool finished() const = 0;
  // Starts the layer again from the picture its renderer shows.
  virtual void restart() = 0;
};

class SceneController : public engine::Component {
 public:
  SceneController();
  ~SceneController() override;

  // The controller of the active scene: the one created or enabled last that is not being
  // destroyed, or nullptr.
  static SceneController* current();

  // The finger is down on the client (mouseisdown).
  virtual bool pressed() const = 0;
  // The photo is being taken (Photoshot): the eyes look at the camera.
  virtual bool photo_shot() const = 0;
  // Where the client's eyes look (eyeposition).
  virtual engine::Vec3 eye_target() const = 0;
  // The chosen tool, numbered as the controller's own tool enumeration.
  virtual int chosen_tool() const = 0;
  // The burst played when a step or a whole head is done (registerpartical), or nullptr.
  virtual engine::ParticleSystem* completion_effect() const = 0;
  // The client's number (CurrentlyPlayingCharacterNumber).
  virtual int client_number() const = 0;
  // The face with the eyes wide open that the photo shows (fullOpeneye), or nullptr.
  virtual engine::GameObject* full_open_eye() const = 0;
  // Puts every tool away and turns the client to the camera before the photo.
  virtual void put_tools_away() = 0;
  // Whether `button` is the button of the tool in hand now, so the tool bar marks it; by the
  // method its actions call (and their argument where several buttons share one).
  virtual bool is_chosen_tool_button(const engine::Button& button) const { return false; }
  // The sound of the tool dragged over the client, or nullptr for a silent tool.
  virtual const ToolsSoundsManager::Clip* drag_sound() const { return nullptr; }
  // The progress bar of a painting step, for scenes whose paint layers report to it.
  virtual std::optional<PaintProgress> paint_progress() { return std::nullopt; }
  // Works a paint layer whose tool point is over a collider this frame; false when this scene
  // leaves its layers alone.
  virtual bool work_paint_layer(PaintLayer& layer) { return false; }

  // What the scene's feedback (sparkles, bursts) listens to; raised on the main thread.
  // The completion effect has played; several strands may raise it in one frame.
  engine::Signal<> completed;
  // A tool has visibly changed one strand (dyed, cut, curled or straightened it), at this world
  // point on the strand.
  engine::Signal<engine::Vec3> strand_changed;

  // The strips that the touch probe lays on the legs and pulls off again (the wax scene's).
  // Ends the press going on without the actions of lifting the finger.
  virtual void end_press() {}
  // A strip has been laid on a leg.
  virtual void strip_applied() {}
  // A strip has been pulled off, taking the wax and the hair with it.
  virtual void strip_pulled() {}
  // Every strip has been pulled off.
  virtual void strips_done() {}

  void on_enable() override;
};
