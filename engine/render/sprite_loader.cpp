#include "platform/log.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/render/render_internal.h"
#include "platform/bind.h"
#include "platform/jobs.h"

namespace engine {

namespace {

namespace fs = std::filesystem;

// A sprite description with every default filled in, so equal sprites share one cache entry.
struct SpriteDesc {
  std::string file;
  bool svg = false;
  nlohmann::json fill = nlohmann::json::object();
  Vec2 pivot{0.5f, 0.5f};
  float ppu = 100;
  float scale = 1;
  float max_scale = 0;
  std::string id;
};

bool lower_ends_with(std::string s, std::string_view suffix) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s.size() >= suffix.size() &&
         s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool parse_desc(const nlohmann::json& j, SpriteDesc& d, std::string& err) {
  if (j.is_string()) {
    d.file = j.get<std::string>();
    d.svg = lower_ends_with(d.file, ".svg");
    d.id = d.file;
  } else if (j.is_object()) {
    for (auto& [key, v] : j.items()) {
      if (key == "svg" || key == "image") {
        if (!v.is_string()) return err = "\"" + key + "\" must be a content path", false;
        d.file = v.get<std::string>();
        d.svg = key == "svg";
      } else if (key == "fill") {
        if (!v.is_object()) return err = "\"fill\" must map placeholders to values", false;
        for (auto& [ph, val] : v.items())
          if (!val.is_string())
            return err = "fill value for \"" + ph + "\" must be a string", false;
        d.fill = v;
      } else if (key == "pivot") {
        float p[2];
        if (!detail::json_vec(v, p, 2)) return err = "\"pivot\" must be [x, y]", false;
        d.pivot = {p[0], p[1]};
      } else if (key == "ppu" || key == "scale" || key == "max_scale") {
        double n;
        if (!detail::json_number(v, n) || !(n > 0))
          return err = "\"" + key + "\" must be a positive number", false;
        (key == "ppu" ? d.ppu : key == "scale" ? d.scale : d.max_scale) = float(n);
      } else {
        return err = "unknown sprite key \"" + key + "\"", false;
      }
    }
    if (d.file.empty()) return err = "sprite description names no \"svg\" or \"image\" file", false;
    if (!d.svg && !d.fill.empty()) return err = "\"fill\" applies to SVG files only", false;
    if (!d.svg && d.scale != 1) return err = "\"scale\" applies to SVG files only", false;
    if (!d.svg && d.max_scale != 0) return err = "\"max_scale\" applies to SVG files only", false;
  } else {
    return err = "expected a content path or a sprite description object", false;
  }
  if (d.file.empty()) return err = "empty sprite path", false;
  if (d.id.empty()) {
    nlohmann::json n = {{d.svg ? "svg" : "image", d.file},
                        {"pivot", {d.pivot.x, d.pivot.y}},
                        {"ppu", d.ppu},
                        {"scale", d.scale}};
    if (!d.fill.empty()) n["fill"] = d.fill;
    if (d.max_scale != 0) n["max_scale"] = d.max_scale;
    d.id = n.dump();
  }
  return true;
}

fs::path content_dir() {
  World* w = World::current_or_null();
  return w ? w->options().content_dir : fs::path();
}

std::optional<std::string> read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The renderer of the world being loaded, if it has one: its art is rasterised for it as it
// loads (in the background while the rest of the scene is built, unless it says otherwise).
FrameRenderer* loading_renderer() {
  World* w = World::current_or_null();
  return w ? w->subsystem<FrameRenderer>() : nullptr;
}

std::shared_ptr<Texture> load_texture_file(const SpriteDesc& d, const fs::path& full,
                                           std::string& err) {
  std::error_code ec;
  if (!fs::is_regular_file(full, ec)) {
    err = "file not found: " + full.string();
    return nullptr;
  }
  std::string why;
  if (d.svg) {
    auto text = read_text(full);
    if (!text) {
      err = "cannot read " + full.string();
      return nullptr;
    }
    note_svg_file_read();
    Art::Source src;
    src.text = std::move(*text);
    for (auto& [ph, val] : d.fill.items())
      src.text = fill_svg_template(src.text, ph, val.get<std::string>());
    src.file = full.string();
    src.scale = d.scale;
    src.max_scale = d.max_scale;
    // Parsed now (or known from an earlier run), so that a picture that cannot be drawn fails its
    // load; its pixels come later.
    auto size = measure_art(src.text, src.file, &why);
    if (!size) {
      err = full.string() + ": " + why;
      return nullptr;
    }
    src.size = *size;
    if (svg_pixels(size->width, d.scale) <= 0 || svg_pixels(size->height, d.scale) <= 0) {
      err = full.string() + ": no pixels";
      return nullptr;
    }
    auto art = std::make_shared<Art>(std::move(src));
    if (FrameRenderer* r = loading_renderer()) {
      float ratio = art->ratio_for(r->art_density());
      if (r->options().art_in_background)
        art->prefetch(ratio);
      else
        art->level(ratio);
    }
    auto t = TextureAccess::from_art(std::move(art));
    t->id = d.id;
    return t;
  }
  std::optional<Image> img = load_image_file(full.string(), &why);
  if (!img || img->empty()) {
    err = full.string() + ": " + (why.empty() ? "no pixels" : why);
    return nullptr;
  }
  auto t = Texture::from_image(std::move(*img));
  t->id = d.id;
  return t;
}

// Loaded art is shared while something uses it and freed with the last user (a scene that is left
// takes its pictures with it; the persistent objects keep theirs).
std::mutex g_cache_mutex;
std::unordered_map<std::string, std::weak_ptr<Sprite>> g_sprites;
std::unordered_map<std::string, std::weak_ptr<Texture>> g_textures;

// Resolves a description to its texture (cached) and the cache key of the sprite.
std::shared_ptr<Texture> texture_for(const nlohmann::json& desc, SpriteDesc& d, std::string& key,
                                     std::string& err) {
  if (!parse_desc(desc, d, err)) return nullptr;
  fs::path dir = content_dir();
  fs::path full = fs::path(d.file).is_absolute() ? fs::path(d.file) : dir / d.file;
  std::string tex_key = full.lexically_normal().string() + "\n" + (d.svg ? "svg" : "image") + "\n" +
                        std::to_string(d.scale) + "," + std::to_string(d.max_scale) + "\n" +
                        d.fill.dump();
  key = tex_key + "\n" + std::to_string(d.pivot.x) + "," + std::to_string(d.pivot.y) + "\n" +
        std::to_string(d.ppu);
  {
    std::lock_guard lock(g_cache_mutex);
    if (auto it = g_textures.find(tex_key); it != g_textures.end())
      if (auto t = it->second.lock()) return t;
  }
  // Rasterising happens outside the lock: other threads may load other sprites meanwhile.
  auto t = load_texture_file(d, full, err);
  if (!t) return nullptr;
  std::lock_guard lock(g_cache_mutex);
  auto& slot = g_textures[tex_key];
  if (auto other = slot.lock()) return other;  // another thread was quicker
  slot = t;
  return t;
}

std::string describe(const nlohmann::json& desc) {
  return desc.is_string() ? desc.get<std::string>() : desc.dump();
}

// How collect_pictures tells pictures apart.
std::string picture_key(const nlohmann::json& j) {
  return j.is_string() ? j.get<std::string>() : j.dump();
}

// Notes the sprite of an object whose components read that sprite's pixels when they start.
void note_own_size_sprite(const nlohmann::json& object, std::set<std::string>& own_size) {
  const auto it = object.find("components");
  if (it == object.end() || !it->is_array()) return;
  bool reads = false;
  for (const auto& c : *it)
    if (c.is_object() && c.contains("type") && c["type"].is_string())
      if (const ClassInfo* cls = find_class(c["type"].get_ref<const std::string&>()))
        reads = reads || cls->reads_sprite_pixels();
  if (!reads) return;
  for (const auto& c : *it)
    if (c.is_object() && c.value("type", "") == "SpriteRenderer" && c.contains("sprite"))
      own_size.insert(picture_key(c["sprite"]));
}

// The pictures a document names: content paths of pictures and sprite descriptions, in the
// document and in the prefabs it instances (each once); `own_size` gets those that objects read
// the pixels of.
void collect_pictures(const nlohmann::json& j, std::vector<nlohmann::json>& out,
                      std::set<std::string>& seen, std::set<std::string>& prefabs,
                      std::set<std::string>& own_size) {
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if ((lower_ends_with(s, ".svg") || lower_ends_with(s, ".png")) && seen.insert(s).second)
      out.push_back(j);
    return;
  }
  if (j.is_array()) {
    for (auto& e : j) collect_pictures(e, out, seen, prefabs, own_size);
    return;
  }
  if (!j.is_object()) return;
  note_own_size_sprite(j, own_size);
  if (j.contains("svg") || j.contains("image")) {
    SpriteDesc d;
    std::string err;
    if (parse_desc(j, d, err)) {
      if (seen.insert(j.dump()).second) out.push_back(j);
      return;
    }
  }
  for (auto& [key, v] : j.items()) {
    if (key == "prefab" && v.is_string() && prefabs.insert(v.get<std::string>()).second) {
      std::ifstream in(content_dir() / "prefabs" / (v.get<std::string>() + ".json"));
      nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
      if (!doc.is_discarded()) collect_pictures(doc, out, seen, prefabs, own_size);
    }
    collect_pictures(v, out, seen, prefabs, own_size);
  }
}

// Pictures rasterised by every free worker and the loading thread together.
struct Prefetch {
  std::vector<nlohmann::json> items;
  std::vector<bool> own_size;  // also made at the texture's own size
  std::vector<std::shared_ptr<Texture>> textures;
  std::atomic<std::size_t> next{0}, done{0};
  std::mutex mutex;
  std::condition_variable finished;

  void work() {
    for (std::size_t i; (i = next.fetch_add(1)) < items.size();) {
      SpriteDesc d;
      std::string key, err;
      // A picture that does not load is reported by the build itself.
      textures[i] = texture_for(items[i], d, key, err);
      if (own_size[i] && textures[i] && !TextureAccess::has_pixels(*textures[i]))
        if (Art* art = TextureAccess::art(*textures[i])) art->prepare_reference();
      if (done.fetch_add(1) + 1 == items.size()) {
        std::lock_guard lock(mutex);
        finished.notify_all();
      }
    }
  }
};

std::shared_ptr<void> prefetch_pictures(const nlohmann::json& doc) {
  auto p = std::make_shared<Prefetch>();
  std::set<std::string> seen, prefabs, own_size;
  collect_pictures(doc, p->items, seen, prefabs, own_size);
  const std::size_t n = p->items.size();
  if (n == 0) return nullptr;
  // The pictures also made at their own size first, then the biggest files (they take longest):
  // the load then waits for no late big picture.
  {
    std::vector<std::pair<std::uintmax_t, std::size_t>> order;
    const fs::path dir = content_dir();
    for (std::size_t i = 0; i < n; ++i) {
      SpriteDesc d;
      std::string err;
      std::error_code ec;
      std::uintmax_t size = 0;
      if (parse_desc(p->items[i], d, err)) size = fs::file_size(dir / d.file, ec);
      order.emplace_back(ec ? 0 : size, i);
    }
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      const bool own_a = own_size.count(picture_key(p->items[a.second])) > 0,
                 own_b = own_size.count(picture_key(p->items[b.second])) > 0;
      return own_a != own_b ? own_a : a.first > b.first;
    });
    std::vector<nlohmann::json> sorted;
    sorted.reserve(n);
    for (auto& [size, i] : order) sorted.push_back(std::move(p->items[i]));
    p->items = std::move(sorted);
  }
  for (const auto& item : p->items) p->own_size.push_back(own_size.count(picture_key(item)) > 0);
  p->textures.resize(n);
  JobQueue& q = jobs();
  const std::size_t helpers = std::min<std::size_t>(std::size_t(q.worker_count()), n - 1);
  for (std::size_t i = 0; i < helpers; ++i) q.post([p] { p->work(); }, JobLane::urgent);
  p->work();
  {
    std::unique_lock lock(p->mutex);
    p->finished.wait(lock, [&] { return p->done.load() == n; });
  }
  // The textures go to the caller's thread: a helper that starts late finds nothing left to do
  // and must not be the one that frees them.
  auto keep = std::make_shared<std::vector<std::shared_ptr<Texture>>>(std::move(p->textures));
  return keep;
}

}  // namespace

std::shared_ptr<Sprite> load_sprite(const nlohmann::json& desc, std::string* error) {
  SpriteDesc d;
  std::string key, err;
  auto tex = texture_for(desc, d, key, err);
  if (!tex) {
    std::string msg = "cannot load sprite " + describe(desc) + ": " + err;
    spdlog::warn("{}", msg);
    if (error) *error = msg;
    return nullptr;
  }
  std::lock_guard lock(g_cache_mutex);
  auto& slot = g_sprites[key];
  if (auto s = slot.lock()) return s;
  // 1 SVG pixel is 1 texture pixel at scale 1; a larger scale makes more pixels, not a larger
  // sprite, so the world size stays that of the SVG at the given ppu.
  auto s = Sprite::from_texture(tex, d.pivot, d.ppu * (d.svg ? d.scale : 1.0f));
  s->id = d.id;
  slot = s;
  return s;
}

std::shared_ptr<Sprite> load_sprite(const std::string& content_path, std::string* error) {
  return load_sprite(nlohmann::json(content_path), error);
}

void register_sprite_loaders() {
  register_asset_prefetcher(prefetch_pictures);
  register_asset_loader(typeid(Sprite), [](const nlohmann::json& j, std::string* error) {
    return std::static_pointer_cast<Asset>(load_sprite(j, error));
  });
  register_asset_loader(typeid(Texture), [](const nlohmann::json& j, std::string* error) {
    SpriteDesc d;
    std::string key, err;
    auto tex = texture_for(j, d, key, err);
    if (!tex) {
      std::string msg = "cannot load texture " + describe(j) + ": " + err;
      spdlog::warn("{}", msg);
      if (error) *error = msg;
    }
    return std::static_pointer_cast<Asset>(tex);
  });
}

}  // namespace engine
