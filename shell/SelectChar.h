// One client item on the selection screen.
#pragma once
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/binding.h"
#include "platform/object.h"
#include "platform/ui.h"

class SceneSelection;

class SelectChar : public engine::Component {
 public:
  using Obj = engine::Handle<engine::GameObject>;
  bool Selected = false;
  Obj Particals;
  engine::Handle<engine::Animator> Anim;
  std::string SceneName;
  Obj Lock;
  bool isLock = false;
  Obj SelectionScessors, SelectionRays;
  engine::Handle<SceneSelection> sceneSelection;
  int CurrentCharIndux = 0;
  std::vector<Obj> GrayScaleItems_Array;
  // The card's caption naming the client, which the video offer repeats.
  engine::Handle<engine::Text> NameText;

  void on_enable() override;
  void on_disable() override;
  void start() override;
  void OnCharClik();
  void AfterAddFun();
  void UnlockedChar();
  void AfterAddFunlastAtiveCurrent();
  void OtherFalse();
  // The client's name as the card shows it, or "" when the card has no caption.
  std::string client_name() const;

  static void bind(engine::ClassBuilder<SelectChar>& b);

 private:
  void set_grey(bool on);
  void unlock_look();
  int failed_listener_ = 0;
};
