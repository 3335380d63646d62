// What a photo unlocks: the next client marked on the selection screen when a client is
// photographed, and the tool or client milestone reached by each count of saved photos.
#pragma once
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace photo {

// The next-client table: the scene key a photo of each client sets to 1, for the client numbers
// 1 to 12 in order.
const std::array<const char*, 12>& next_client_table();

// The scene key a photo of client `client_number` sets to 1 ("" for a number outside 1 to 12).
std::string next_client_key(int client_number);

// One row of the unlock progression.
struct UnlockRow {
  int count = 0;                                  // photos saved
  std::vector<std::pair<std::string, int>> keys;  // written in this order
  int picture = -1;                               // index into the unlocked dialog's pictures
  std::string text;                               // the unlocked dialog's line
};

// The row for `photo_count` saved photos, or nullptr when that count unlocks nothing.
const UnlockRow* unlock_row(int photo_count);

// Writes the row's keys for `photo_count` and fills the game manager's unlocked dialog (picture
// and text; the panel itself stays as it is). Returns whether the count unlocked anything.
bool apply_unlock_progression(int photo_count);

}  // namespace photo
