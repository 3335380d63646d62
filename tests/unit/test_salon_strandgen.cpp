// The strand generator (tools/strandgen): layout of a head from its description, the per-strand
// values it writes, its refusal of bad descriptions, and that the shipped hair scenes hold exactly
// the strands their descriptions make.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const fs::path kSource = SALON_SOURCE_DIR;

json read_json(const fs::path& p) {
  std::ifstream in(p);
  return json::parse(in);
}

struct StrandgenTest : ::testing::Test {
  harness::TempDir dir{"strandgen"};

  // Runs the generator on a description; returns its exit status, the strands and its messages.
  int run(const json& desc, json* strands, std::string* messages = nullptr) {
    fs::path in = dir / "head.json", out = dir / "strands.json", err = dir / "err.txt";
    std::ofstream(in) << desc.dump(1);
    fs::remove(out);
    std::string cmd = "python3 '" + (kSource / "tools/strandgen/strandgen.py").string() + "' '" +
                      in.string() + "' --out '" + out.string() + "' 2>'" + err.string() + "'";
    int status = std::system(cmd.c_str());
    if (messages) {
      std::stringstream ss;
      ss << std::ifstream(err).rdbuf();
      *messages = ss.str();
    }
    if (strands && fs::exists(out)) *strands = read_json(out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A small head: one arc of 12 strands over the top of a circle of radius 2 at (0, 1).
  static json small_head() {
    return json::parse(R"({
      "name": "test", "seed": 3, "colour": 3,
      "scalp": {"centre": [0, 1], "radii": [2, 2]},
      "sprites": {"straight": {"svg": "strand_straight.svg"}, "twisted": {"svg": "strand_twisted.svg"}},
      "strand": {"height": 1.8, "width": 0.2, "snapdegrees": 36, "baseAngle": -90},
      "groups": [
        {"name": "top", "count": 12, "arc": {"from": 180, "to": 0, "inset": 0.5},
         "length": [1.0, 1.5], "droop": 0.5, "hairLayer": "by_side", "sorting_order": -25,
         "limits": {"HairshortLimit": 0.3, "brushshortninglimit": 0.5,
                    "HairGrownlimit": {"factor": 1.4}, "HairGrowspeed": 0.03}},
        {"name": "beard", "count": 4, "line": {"from": [-1, -1], "to": [1, -1]},
         "length": [0.5, 0.5], "hairLayer": "CharacterBehind", "sorting_order": -41,
         "shape": "Twisted", "colour": 4,
         "limits": {"HairshortLimit": 0.2, "brushshortninglimit": 0.3, "HairGrownlimit": 1.0,
                    "HairGrowspeed": 0.02}}
      ]})");
  }

  static const json& script(const json& strand) {
    for (auto& c : strand["components"])
      if (c["type"] == "HairPropertyScript") return c;
    throw std::runtime_error("no strand behaviour");
  }
  static const json& component(const json& strand, const char* type) {
    for (auto& c : strand["components"])
      if (c["type"] == type) return c;
    throw std::runtime_error(std::string("no ") + type);
  }
};

TEST_F(StrandgenTest, LaysStrandsOnTheScalpWithTheirValues) {
  json strands;
  ASSERT_EQ(run(small_head(), &strands), 0);
  ASSERT_EQ(strands.size(), 16u);
  for (std::size_t i = 0; i < strands.size(); ++i) {
    const json& s = strands[i];
    SCOPED_TRACE("strand " + std::to_string(i));
    EXPECT_EQ(s["name"], "Hair_" + std::string(i < 10 ? "00" : "0") + std::to_string(i));
    EXPECT_EQ(s["prefab"], "HairStrand");
    const json& h = script(s);
    float length = s["scale"][1];
    EXPECT_NE(h["snapdegrees"].get<int>(), 0);
    EXPECT_FLOAT_EQ(h["hairbrushSensitivity"].get<float>(), 1.8f);
    EXPECT_FLOAT_EQ(h["baseAngle"].get<float>(), -90.f);
    EXPECT_LT(h["HairshortLimit"].get<float>(), length);
    EXPECT_LE(h["brushshortninglimit"].get<float>(), length);
    EXPECT_GT(h["HairGrowspeed"].get<float>(), 0.f);
    EXPECT_EQ(h["layer"], 0);
    // The collider covers the sprite, which hangs down from its root.
    const json& box = component(s, "BoxCollider2D");
    EXPECT_FLOAT_EQ(box["offset"][1].get<float>(), -0.9f);
    EXPECT_FLOAT_EQ(box["size"][1].get<float>(), 1.8f);
    float rot = s["rotation"][2];
    EXPECT_GT(rot, -180.f);
    EXPECT_LE(rot, 180.f);
  }
  for (int i = 0; i < 12; ++i) {
    const json& s = strands[i];
    float x = s["position"][0], y = s["position"][1];
    // Roots sit on the inset rim (radius 1.5), over the top of the head.
    EXPECT_NEAR(std::hypot(x, y - 1), 1.5, 1e-3) << i;
    EXPECT_GT(y, 1.f);
    const json& h = script(s);
    // Each side gets its own layer, and strands turn away from the parting.
    EXPECT_EQ(h["hairLayer"], x < 0 ? 1 : 2) << i;
    float rot = s["rotation"][2];
    if (x < 0) {
      EXPECT_LT(rot, 0.f) << i;
    }
    if (x > 0) {
      EXPECT_GT(rot, 0.f) << i;
    }
    EXPECT_EQ(h["HairColour"], 3);
    EXPECT_EQ(h["Hairshape"], 0);
    // The grow limit is relative to the strand's own length.
    EXPECT_NEAR(h["HairGrownlimit"].get<float>(), s["scale"][1].get<float>() * 1.4f, 2e-3);
    EXPECT_EQ(component(s, "SpriteRenderer")["sprite"]["svg"], "art/salon/strand_straight.svg");
  }
  for (int i = 12; i < 16; ++i) {
    const json& s = strands[i];
    const json& h = script(s);
    EXPECT_FLOAT_EQ(s["position"][1].get<float>(), -1.f);
    EXPECT_FLOAT_EQ(s["rotation"][2].get<float>(), 0.f);  // a line hangs straight down
    EXPECT_EQ(h["hairLayer"], 4);
    EXPECT_EQ(h["Hairshape"], 1);
    EXPECT_EQ(h["HairColour"], 4);
    EXPECT_FLOAT_EQ(h["HairGrownlimit"].get<float>(), 1.f);
    EXPECT_EQ(component(s, "SpriteRenderer")["sorting_order"], -41);
    // The sprite is the colour's fill of the twisted template (colour 4 is the uncle's).
    const json& spr = component(s, "SpriteRenderer")["sprite"];
    EXPECT_EQ(spr["svg"], "art/salon/strand_twisted.svg");
    EXPECT_EQ(spr["fill"]["{{COLOR}}"], "#8C7A6B");
  }
}

// The group options the clients' heads are laid out with: ends cut level at a height (a bob,
// waist-length hair), a whole group combed one way, a parting off the centre, strands on a line
// pointing up (a cat's ear tufts) and thicker strands (curls, fur).
TEST_F(StrandgenTest, GroupOptionsShapeTheHead) {
  json plain;
  ASSERT_EQ(run(small_head(), &plain), 0);

  json level = small_head();
  level["groups"][0]["droop"] = 1;
  level["groups"][0]["length"] = {0.5, 3.0};
  level["groups"][0]["ends_at"] = 0.1;
  json strands;
  ASSERT_EQ(run(level, &strands), 0);
  for (int i = 0; i < 12; ++i) {
    float root = strands[i]["position"][1], length = strands[i]["scale"][1];
    EXPECT_FLOAT_EQ(strands[i]["rotation"][2].get<float>(), 0.f) << i;
    EXPECT_NEAR(root - 1.8f * length, 0.1f, 2e-3) << "every tip reaches the cut line: " << i;
  }
  level["groups"][0]["length"] = {0.5, 0.6};
  ASSERT_EQ(run(level, &strands), 0);
  for (int i = 0; i < 12; ++i) {
    float root = strands[i]["position"][1], length = strands[i]["scale"][1];
    EXPECT_FLOAT_EQ(length, std::clamp((root - 0.1f) / 1.8f, 0.5f, 0.6f))
        << "within the group's lengths: " << i;
  }

  json combed = small_head();
  combed["groups"][0]["turn"] = 20;
  combed["groups"][0]["thickness"] = 1.4;
  ASSERT_EQ(run(combed, &strands), 0);
  for (int i = 0; i < 12; ++i) {
    float turned = strands[i]["rotation"][2], before = plain[i]["rotation"][2];
    EXPECT_NEAR(std::remainder(turned - before - 20.f, 360.f), 0.f, 0.02f) << i;
    EXPECT_FLOAT_EQ(strands[i]["scale"][0].get<float>(), 1.4f) << i;
    EXPECT_EQ(strands[i]["position"], plain[i]["position"]) << "the roots stay";
  }
  EXPECT_FLOAT_EQ(strands[12]["scale"][0].get<float>(), 1.f) << "thickness is the group's own";

  json parted = small_head();
  parted["groups"][0]["parting"] = 0.8;
  parted["groups"][0]["min_side"] = 0.9;
  parted["groups"][1]["line"]["outward"] = {0, 1};
  parted["groups"][1]["droop"] = 0;
  ASSERT_EQ(run(parted, &strands), 0);
  for (int i = 0; i < 12; ++i) {
    float x = strands[i]["position"][0], rot = strands[i]["rotation"][2];
    if (std::abs(x - 0.8f) < 0.05f) continue;
    EXPECT_EQ(rot < 0, x < 0.8f) << "strands fall away from the parting at x 0.8: " << i;
  }
  for (int i = 12; i < 16; ++i)
    EXPECT_FLOAT_EQ(std::abs(strands[i]["rotation"][2].get<float>()), 180.f)
        << "a line pointing up: " << i;
}

TEST_F(StrandgenTest, SameDescriptionSameHead) {
  json a, b;
  ASSERT_EQ(run(small_head(), &a), 0);
  ASSERT_EQ(run(small_head(), &b), 0);
  EXPECT_EQ(a, b);
  json other = small_head();
  other["seed"] = 4;
  ASSERT_EQ(run(other, &b), 0);
  EXPECT_NE(a, b);
}

TEST_F(StrandgenTest, RefusesBadDescriptions) {
  struct Case {
    const char* what;
    std::function<void(json&)> spoil;
    const char* message;
  };
  const Case cases[] = {
      {"zero snap", [](json& d) { d["strand"]["snapdegrees"] = 0; }, "snapdegrees must not be 0"},
      {"zero height", [](json& d) { d["strand"]["height"] = 0; }, "strand height"},
      {"short limit too long", [](json& d) { d["groups"][0]["limits"]["HairshortLimit"] = 1.2; },
       "HairshortLimit"},
      {"no grow speed", [](json& d) { d["groups"][0]["limits"].erase("HairGrowspeed"); },
       "HairGrowspeed"},
      {"unknown layer", [](json& d) { d["groups"][0]["hairLayer"] = "Fringe"; }, "Fringe"},
      {"too few strands", [](json& d) { d["at_least"] = 200; }, "at least 200"},
      {"no placement", [](json& d) { d["groups"][1].erase("line"); }, "\"arc\" or a \"line\""},
      {"unknown style", [](json& d) { d["style"] = "mohawk"; }, "unknown style \"mohawk\""},
      {"unknown lie", [](json& d) { d["groups"][0]["lie"] = "sideways"; }, "lie must be"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json d = small_head();
    c.spoil(d);
    json strands;
    std::string messages;
    EXPECT_EQ(run(d, &strands, &messages), 1);
    EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
  }
}

// What the picture draws at rest comes with every strand, apart from its rules: the head's style
// (or its group's), hair leaving the scalp away from the parting, and no two neighbours alike.
TEST_F(StrandgenTest, StrandsCarryTheirHairstyle) {
  json d = small_head();
  json plain;
  ASSERT_EQ(run(d, &plain), 0);
  d["style"] = "long";
  d["groups"][1]["style"] = "beard";
  json strands;
  ASSERT_EQ(run(d, &strands), 0);
  ASSERT_EQ(strands.size(), 16u);
  for (std::size_t i = 0; i < strands.size(); ++i) {
    json a = strands[i], b = plain[i];
    for (json* s : {&a, &b})
      s->at("components")
          .erase(std::remove_if(s->at("components").begin(), s->at("components").end(),
                                [](const json& c) { return c["type"] == "StrandStyle"; }),
                 s->at("components").end());
    EXPECT_EQ(a, b) << "the style changes no rule of strand " << i;
  }
  // The top arc runs from the left (180 degrees) to the right (0): strands 0 to 5 are left of
  // the parting, 6 to 11 right of it; the beard follows.
  const json& beard = component(strands[12], "StrandStyle");
  EXPECT_EQ(component(strands[0], "StrandStyle")["style"], "long");
  EXPECT_EQ(beard["style"], "beard");
  auto lie = [&](int i) {
    const json& c = component(strands[std::size_t(i)], "StrandStyle");
    EXPECT_TRUE(c.value("has_lie", false)) << i;
    return c.value("lie", 0.0f);
  };
  // Rotations turn a lock hanging straight down counter-clockwise (positive: to the right).
  // Beside the parting the hair heads off sideways along the scalp, lifting off it a little;
  // at the rim it heads down, a little outwards.
  EXPECT_LT(lie(5), -90);
  EXPECT_GT(lie(6), 90);
  EXPECT_LT(lie(0), 0);
  EXPECT_GT(lie(0), -45);
  EXPECT_GT(lie(11), 0);
  EXPECT_LT(lie(11), 45);
  const json& left = component(strands[0], "StrandStyle");
  EXPECT_FALSE(beard.value("has_lie", false)) << "a beard hangs the way its strands point";
  EXPECT_LT(beard["fall"].get<float>(), left["fall"].get<float>());
  int same = 0;
  for (std::size_t i = 1; i < 12; ++i) {
    const json &a = component(strands[i - 1], "StrandStyle"),
               &b = component(strands[i], "StrandStyle");
    same += a["width"] == b["width"] || a["tint"] == b["tint"];
  }
  EXPECT_EQ(same, 0) << "neighbours differ in width and tint";
}

TEST_F(StrandgenTest, RestylingAScenePutsInTheLookAndRefusesOtherRules) {
  json desc = small_head();
  json strands;
  ASSERT_EQ(run(desc, &strands), 0);
  // A scene holding these strands without their look, one of them moved.
  for (auto& s : strands)
    s["components"].erase(std::remove_if(s["components"].begin(), s["components"].end(),
                                         [](const json& c) { return c["type"] == "StrandStyle"; }),
                          s["components"].end());
  json scene = {{"objects", {{{"name", "Client"}, {"children", strands}}}}};
  fs::path in = dir / "head.json", file = dir / "scene.json";
  std::ofstream(in) << desc.dump(1);
  auto restyle = [&](const json& doc) {
    std::ofstream(file) << doc.dump(1);
    std::string cmd = "python3 '" + (kSource / "tools/strandgen/strandgen.py").string() + "' '" +
                      in.string() + "' --restyle '" + file.string() + "' >/dev/null 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(restyle(scene), 0);
  json done = read_json(file);
  const json& kids = done["objects"][0]["children"];
  ASSERT_EQ(kids.size(), strands.size());
  EXPECT_NO_THROW(component(kids[3], "StrandStyle"));
  EXPECT_EQ(kids[3]["position"], strands[3]["position"]);

  json moved = scene;
  moved["objects"][0]["children"][3]["rotation"][2] = 12.5;
  EXPECT_EQ(restyle(moved), 1) << "a strand whose rules differ is not restyled";
  EXPECT_EQ(read_json(file), moved) << "and the scene is left as it was";
}

// The shipped scenes are generated: their strands must be what the head descriptions make now,
// and each head must be as full as the client needs.
TEST_F(StrandgenTest, ShippedScenesHoldTheGeneratedHeads) {
  struct Head {
    const char* description;
    const char* scene;
    std::size_t at_least;
  };
  for (const Head& h :
       {Head{"girl.json", "GirlHair.json", 200}, Head{"uncle.json", "UncleHair.json", 120},
        Head{"man.json", "ManHair.json", 160}, Head{"girl1.json", "GirlHair1.json", 200},
        Head{"girl2.json", "GirlHair2.json", 200}, Head{"girl3.json", "GirlHair3.json", 200},
        Head{"girl4.json", "GirlHair4.json", 200}, Head{"girl5.json", "GirlHair5.json", 200},
        Head{"girl6.json", "GirlHair6.json", 200}, Head{"cat.json", "CatHair.json", 150},
        Head{"dog.json", "DogHair.json", 150}}) {
    SCOPED_TRACE(h.scene);
    json desc = read_json(kSource / "tools/strandgen/heads" / h.description);
    json strands;
    ASSERT_EQ(run(desc, &strands), 0);
    EXPECT_GE(strands.size(), h.at_least);

    json scene = read_json(kSource / "content/scenes" / h.scene);
    const json* hairs = nullptr;
    for (auto& root : scene["objects"])
      if (root["name"] == "Client")
        for (auto& ch : root["children"])
          if (ch["name"] == "Head")
            for (auto& g : ch["children"])
              if (g["name"] == "Hairs") hairs = &g;
    ASSERT_NE(hairs, nullptr);
    EXPECT_EQ((*hairs)["children"], strands)
        << "the scene is older than its head description: run tools/scenes/salon_scenes.py";

    // Every strand of the head can be grown, cut and towelled: its limits are in order.
    for (auto& s : strands) {
      const json& p = script(s);
      float length = s["scale"][1];
      EXPECT_LT(p["HairshortLimit"].get<float>(), p["brushshortninglimit"].get<float>());
      EXPECT_LE(p["brushshortninglimit"].get<float>(), length);
      EXPECT_GT(p["HairGrownlimit"].get<float>(), length);
    }
  }
}

}  // namespace
