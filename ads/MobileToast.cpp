#include "ads/MobileToast.h"

#include "platform/engine.h"
#include "platform/ui.h"

void MobileToast::Show(const std::string& message, bool isLong) {
  try {
    engine::show_toast(message, isLong);
  } catch (...) {
    // A toast is a courtesy; nothing depends on it being shown.
  }
}
