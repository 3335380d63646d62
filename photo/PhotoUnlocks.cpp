/*
 * Holds two fixed tables and the code that reads them. One is indexed by client number and gives
 * the key to mark after a shoot; the other is searched by photo count and gives the keys, picture
 * and text of a milestone. Only apply_unlock_progression changes anything, writing to the store
 * first and then to the game manager if there is one.
 */
#include "photo/PhotoUnlocks.h"

#include "platform/engine.h"
#include "platform/store.h"
#include "shell/GameManager.h"

namespace photo {

const std::array<const char*, 12>& next_client_table() {
  static const std::array<const char*, 12> kKeys = {
      "DogHair", "CatHair",   "ManHair",   "UncleHair", "GirlHair4", "GirlHair5",
      "ManHair", "GirlHair1", "GirlHair6", "WaxHair",   "GirlHair3", "GirlHair2"};
  return kKeys;
}

std::string next_client_key(int client_number) {
  // The table starts at index 0, so client 1 reads entry 0 and client 12 entry 11.
  if (client_number < 1 || client_number > 12) return {};
  return next_client_table()[static_cast<std::size_t>(client_number - 1)];
}

const UnlockRow* unlock_row(int photo_count) {
  static const std::vector<UnlockRow> kRows = {
      {1, {{"Razer_Unlocked", 1}}, 0, "Razor is Unlocked"},
      {2, {{"GirlLevel_Unlocked", 1}, {"LastlockedScene", 2}}, 1, "Hair Styling is Unlocked"},
      {3, {{"Curler_Unlocked", 1}}, 2, "Curler is Unlocked"},
      {4, {{"Machine_Unlocked", 1}}, 3, "Trimmer is Unlocked"},
      {5, {{"HairDryer_Unlocked", 1}}, 4, "Hair Dryer is Unlocked"},
      {6, {{"ManLevel_Unlocked", 1}, {"LastlockedScene", 3}}, 5, "Beard Styling is Unlocked"},
      {7, {{"Straightner_Unlocked", 1}}, 6, "Hair Straightener is Unlocked"},
      {8, {{"CatLevel_Unlocked", 1}, {"LastlockedScene", 4}}, 7, "Kitty Salon is Unlocked"},
      {9, {{"WaxLevel_Unlocked", 1}, {"LastlockedScene", 5}}, 8, "Body Waxing is Unlocked"},
      {10, {{"DogLevel_Unlocked", 1}, {"LastlockedScene", 6}}, 9, "Dog Hair Salon is Unlocked"},
  };
  // Counts must match exactly: 0 or 11 finds no row, and a count that jumps from 2 to 4 passes
  // over row 3.
  for (const UnlockRow& r : kRows)
    if (r.count == photo_count) return &r;
  return nullptr;
}

bool apply_unlock_progression(int photo_count) {
  const UnlockRow* row = unlock_row(photo_count);
  if (!row) return false;
  engine::Store& s = engine::store();
  for (const auto& [key, value] : row->keys) s.set_int(key, value);
  if (GameManager* gm = GameManager::_instance) {
    gm->newUnlocked = true;
    // A picture of -1 turns into a huge index here, so the bounds check below rejects it too.
    auto i = static_cast<std::size_t>(row->picture);
    if (i < gm->things_Unlocked_Dialogue.size())
      if (engine::GameObject* pic = gm->things_Unlocked_Dialogue[i].get()) pic->set_active(true);
    if (engine::Text* t = gm->Unlocked_dialogue_texts.get()) t->text = row->text;
  }
  return true;
}

}  // namespace photo
