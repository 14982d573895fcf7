#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the demo need.
# Only missing packages are installed; safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format
  qt6-base-dev qt6-qpa-plugins libgl-dev
  libssl-dev nlohmann-json3-dev libsimdjson-dev libxxhash-dev zlib1g-dev libminizip-dev libqrcodegencpp-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core fontconfig xvfb xauth xdotool zbar-tools oathtool python3 unzip tzdata
  qt6-translations-l10n
  chromium
  fonts-material-design-icons-iconfont
  dpkg-dev lintian appstream desktop-file-utils librsvg2-bin
  at-spi2-core python3-pyatspi dbus-daemon
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
[[ $(id -u) -eq 0 ]] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
