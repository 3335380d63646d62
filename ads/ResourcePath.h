// Where the ad framework's resource paths point in this game's content.
#pragma once
#include <string>

// "Prefabs/InternetPanel" names the prefab file content/prefabs/InternetPanel.json.
inline std::string prefab_name(const std::string& resource_path) {
  const std::string prefix = "Prefabs/";
  return resource_path.rfind(prefix, 0) == 0 ? resource_path.substr(prefix.size()) : resource_path;
}
