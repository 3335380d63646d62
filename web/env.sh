# Environment for emscripten under build-web/ (sourced by the scripts/*-web scripts).
# Debian's emscripten cache is frozen, so the scripts keep a writable copy of its configuration
# and cache; its node needs the system's JavaScript modules on its path.
_web_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export EM_CONFIG="$_web_root/build-web/emscripten/config"
export EM_CACHE="$_web_root/build-web/emscripten/cache"
export NODE_PATH=/usr/share/nodejs
unset _web_root
