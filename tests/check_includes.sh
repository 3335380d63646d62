#!/usr/bin/env bash
# Fails when an include runs against the folder graph: a game folder may include the platform
# headers, itself and the game folders below it, never a folder beside or above it, the engine,
# the services or the program, and never the libraries the engine hides (SDL, Box2D, SQLite, ...).
# The platform headers include only one another; the engine and the services never include a game
# folder. Prints every offending line as file:line: text.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2

# The game folders from the bottom up; each level may include the levels below it.
allowed_for() {
  case $1 in
    ads) echo "platform ads" ;;
    analytics) echo "platform ads analytics" ;;
    shell) echo "platform ads analytics shell" ;;
    salon | photo | effects | wax) echo "platform ads analytics shell $1" ;;
    platform) echo "platform" ;;
    engine) echo "platform engine" ;;
    services) echo "platform services" ;;
  esac
}
hidden='SDL|SDL2/|box2d/|sqlite3|librsvg|cairo|curl/|turbojpeg|png\.h|jpeglib'

bad=0
for folder in ads analytics shell salon photo effects wax platform engine services; do
  [ -d "$folder" ] || continue
  allowed=" $(allowed_for "$folder") "
  while IFS= read -r hit; do
    file=${hit%%:*}
    rest=${hit#*:}
    line=${rest%%:*}
    text=${rest#*:}
    if [[ $text =~ \#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]]; then
      target=${BASH_REMATCH[1]}
      top=${target%%/*}
      if [[ $target == */* && $allowed != *" $top "* ]] || [[ $target == ../* ]]; then
        echo "$file:$line: $folder/ may not include \"$target\""
        bad=1
      fi
    elif [[ $folder != engine && $folder != services && $text =~ \<($hidden) ]]; then
      echo "$file:$line: $folder/ may not include a library the engine hides: ${text}"
      bad=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include' --include='*.h' --include='*.cpp' "$folder")
done
if [ $bad -eq 0 ]; then echo "include graph: one way"; fi
exit $bad
