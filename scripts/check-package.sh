#!/usr/bin/env bash
# Builds the Debian packages from a finished build and checks them as Debian would: lintian (no
# error), the AppStream metainfo, the desktop entry, and the installed client started from a
# scratch root. Usage: scripts/check-package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build}")
out="$build/packages"
rm -rf "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" > "$out.log" 2>&1 || { cat "$out.log"; exit 1; }
rm -rf "$out/_CPack_Packages"
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
client="$out/kvn-client_${version}_${arch}.deb"
devserver="$out/kvn-devserver_${version}_${arch}.deb"
ls "$client" "$devserver"

echo "lintian:"
lintian --allow-root --fail-on error "$client" "$devserver"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg -x "$client" "$root"
echo "appstreamcli:"
appstreamcli validate --no-net "$root/usr/share/metainfo/de.kvn.Client.metainfo.xml"
echo "desktop-file-validate:"
desktop-file-validate "$root/usr/share/applications/de.kvn.Client.desktop"

# The client as installed: the programs start from the package's folders and name its version.
for program in kvnclient kvn; do
  answer=$("$root/usr/bin/$program" --version)
  [[ "$answer" == "$program $version" ]] || { echo "$program --version: '$answer'"; exit 1; }
  echo "$answer (from the package)"
done
# Installed by the package, the client keeps its settings in the user's configuration folder.
help=$(XDG_CONFIG_HOME="$root/config" "$root/usr/bin/kvnclient" --help)
[[ "$help" == *"$root/config/kvn-client/kvnclient.ini"* ]] || { echo "kvnclient --help: $help"; exit 1; }
for file in usr/share/kvn-client/packaged usr/share/icons/hicolor/scalable/apps/de.kvn.Client.svg \
            usr/share/icons/hicolor/48x48/apps/de.kvn.Client.png; do
  [[ -f "$root/$file" ]] || { echo "kvn-client lacks /$file"; exit 1; }
done
echo "check-package: kvn-client and kvn-devserver ${version} pass"
