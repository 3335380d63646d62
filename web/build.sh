# Builds the browser game into build-web/salon.html; sourced by scripts/play-web and
# scripts/test-web (after scripts/setup-web). Every step is skipped when its inputs are unchanged.
#
#  1. the native game (build/, as scripts/build makes it) and its art recorder, salon_bake_art;
#  2. the art: the recorder plays every scene and every scenario at 540x960 and keeps each
#     picture it rasterises as a PNG in build-web/art (the browser has no librsvg);
#  3. the wasm build in build-web/cmake, linked to build-web/salon.{html,js,wasm,data}.

web_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web_jobs=${WEB_JOBS:-$(( $(nproc) + 1 ))}

web_build_native() {
  cd "$web_root"
  if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  echo "web: native game and art recorder"
  ninja -C build -j "$web_jobs" salon salon_bake_art salon_raster_check >/dev/null
}

# The art is made again when the content, the recorder or the scenarios changed.
web_bake_art() {
  cd "$web_root"
  local art=build-web/art stamp=build-web/art/index.txt
  if [ -f "$stamp" ] && [ -z "$(find content web/scenarios tests/scenarios build/salon_bake_art \
      -newer "$stamp" -print -quit)" ]; then
    return 0
  fi
  echo "web: rasterising the art at 540x960"
  rm -rf "$art" build-web/bake-runs
  mkdir -p "$art" build-web/bake-runs
  local runs=build-web/bake-runs/list
  : >"$runs"
  for scene in content/scenes/*.json; do
    echo "--scene $(basename "$scene" .json) --seconds 4" >>"$runs"
  done
  for script in tests/scenarios/*.scn tests/scenarios/*/*.scn web/scenarios/*.scn; do
    echo "--script $web_root/$script" >>"$runs"
  done
  # Every frame drawn (--frame-stats), so that every picture a frame shows is rasterised at the
  # size it is shown at. Scenarios that expect another outcome, or another launch first, still
  # rasterise what they showed; their exit codes do not matter here.
  local n=0
  while read -r args; do
    n=$((n + 1))
    echo "cd build-web/bake-runs && mkdir -p $n && cd $n && SDL_AUDIODRIVER=dummy \
SALON_BAKE_ART=$web_root/$art $web_root/build/salon_bake_art --headless --frame-stats \
--window 540x960 --data-dir data $args >log 2>&1; true"
  done <"$runs" | xargs -P "$web_jobs" -I{} sh -c "{}"
  cat "$art"/index-*.part | sort -u >"$art/index.tmp"
  rm -f "$art"/index-*.part "$art"/*.tmp[0-9]*
  mv "$art/index.tmp" "$stamp"
  echo "web: $(grep -c '^P' "$stamp") pictures, $(du -sh "$art" | cut -f1)"
}

web_build_wasm() {
  cd "$web_root"
  # shellcheck source=env.sh
  source "$web_root/web/env.sh"
  if [ ! -f build-web/cmake/build.ninja ]; then
    echo "web: configuring build-web/cmake"
    emcmake cmake -S . -B build-web/cmake -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DSALON_WEB_PREFIX="$web_root/build-web/prefix" -Dart_dir="$web_root/build-web/art" \
      -DCMAKE_CROSSCOMPILING_EMULATOR="$web_root/build-web/node-run" >build-web/configure.log 2>&1 ||
      { tail -30 build-web/configure.log; return 1; }
  fi
  echo "web: compiling for wasm in build-web/cmake with $web_jobs jobs"
  NINJA_STATUS="[%f/%t %es] " ninja -C build-web/cmake -j "$web_jobs" salon_web salon_raster_check
}

web_build() {
  web_build_native && web_bake_art && web_build_wasm
}
