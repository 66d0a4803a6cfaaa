#!/usr/bin/env bash
# Installs everything the build and the tests need, on a fresh Debian 12 machine or on one that has it all.
# Package lists live in scripts/deps/*.apt and *.npm, one name per line, so each area adds its own; the
# interface's packages are the exact versions ui/package.json names.
# A stamp keyed on those lists makes a second run take no time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/scripts/deps"
npm_dir="$root/third_party/npm"
stamp_dir="$root/.deps"
mkdir -p "$stamp_dir"

lists() { grep -hv '^\s*#' "$@" 2>/dev/null | sed 's/\s*$//' | grep -v '^$' | sort -u || true; }
mapfile -t apt_pkgs < <(lists "$deps"/*.apt)
mapfile -t npm_pkgs < <(lists "$deps"/*.npm)
key=$(cat "$0" "$deps"/*.apt "$deps"/*.npm "$root/ui/package.json" 2>/dev/null | sha256sum | cut -c1-16)
stamp="$stamp_dir/installed-$key"

if [[ -f "$stamp" ]] && [[ -d "$npm_dir/node_modules" ]]; then
  exit 0
fi

missing=()
# Node.js may come from outside Debian on a developer machine; Debian's packages only when it is absent.
command -v npm >/dev/null 2>&1 || apt_pkgs+=(nodejs npm)
for p in "${apt_pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if (( ${#missing[@]} )); then
  echo "install-deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests check that numbers for ffmpeg and stored files ignore a desktop locale with a decimal comma.
if ! locale -a 2>/dev/null | grep -qx 'de_DE.utf8'; then
  echo "install-deps: generating the de_DE.UTF-8 locale"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" localedef -i de_DE -c -f UTF-8 de_DE.UTF-8
fi

# Node reads the interface's list only now: it may have come with the Debian packages above.
mapfile -t -O "${#npm_pkgs[@]}" npm_pkgs < <(node -e '
  const p = require(process.argv[1]);
  for (const [name, version] of Object.entries({ ...p.dependencies, ...p.devDependencies })) console.log(`${name}@${version}`);
' "$root/ui/package.json")

if (( ${#npm_pkgs[@]} )); then
  mkdir -p "$npm_dir"
  [[ -f "$npm_dir/package.json" ]] || echo '{"name":"tamrix-third-party","private":true}' > "$npm_dir/package.json"
  need=0
  for spec in "${npm_pkgs[@]}"; do
    name=${spec%@*}; version=${spec##*@}
    have=$(node -p "try{require('$npm_dir/node_modules/$name/package.json').version}catch(e){''}" 2>/dev/null || true)
    [[ "$have" == "$version" ]] || need=1
  done
  if (( need )); then
    echo "install-deps: installing npm packages: ${npm_pkgs[*]}"
    (cd "$npm_dir" && npm install -E --ignore-scripts --no-audit --no-fund --loglevel=error "${npm_pkgs[@]}")
  fi
fi

# Real face photos for the face tests: Debian's scikit-image sample images, unpacked from the package file
# without installing the package (it would pull in matplotlib and scipy).
photos="$root/third_party/face-photos"
if [[ ! -f "$photos/astronaut.png" || ! -f "$photos/camera.png" ]]; then
  echo "install-deps: unpacking the sample photos of python3-skimage"
  tmp=$(mktemp -d)
  (cd "$tmp" && { apt-get download python3-skimage 2>/dev/null || { apt-get update -qq && apt-get download python3-skimage; }; })
  dpkg -x "$tmp"/python3-skimage_*.deb "$tmp/unpacked"
  mkdir -p "$photos"
  cp "$tmp"/unpacked/usr/lib/python3/dist-packages/skimage/data/{astronaut,camera}.png "$photos/"
  rm -rf "$tmp"
fi

rm -f "$stamp_dir"/installed-*
touch "$stamp"
