// Short on-screen messages (the phone's toast).
#pragma once
#include <string>

class MobileToast {
 public:
  // Shows `message` for a short (2 s) or long (3.5 s) time; failures are swallowed.
  static void Show(const std::string& message, bool isLong);
};
