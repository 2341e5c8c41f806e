#!/usr/bin/env bash
# install_test.sh BUILD_DIR MODE: installs the build into a temporary prefix
# and renders a share card with the installed font.
#   prefix  the layout of `cmake --install --prefix P`, and a card rendered by
#           a program in P/bin (resources found at ../lib/Vesper)
#   appdir  an AppDir tree (P = APPDIR/usr): a program outside the tree finds
#           the resources through $APPDIR/usr/lib/Vesper
#   uninstall  install, then the uninstall target, into a prefix that already
#           holds someone else's file and an empty folder of the layout: what
#           the install put down goes, the rest is as it was
set -euo pipefail
build="$1"
mode="$2"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Width and height from a PNG's header.
png_size() {
  local hex
  hex="$(od -An -tx1 -j16 -N8 "$1" | tr -d ' \n')"
  [ "$(head -c8 "$1" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$1 is not a PNG"
  echo "$((16#${hex:0:8}))x$((16#${hex:8:8}))"
}

# The installed font is the one face Noto Sans CJK SC, with its licence beside it.
check_font() {
  local fonts="$1/lib/Vesper/resources/fonts"
  [ "$(fc-scan --format '%{family[0]}|%{style[0]}\n' "$fonts/NotoSansSC-Regular.ttf")" = "Noto Sans CJK SC|Regular" ] \
    || fail "the installed font is not the one face Noto Sans CJK SC"
  [ -f "$fonts/OFL.txt" ] || fail "the font's licence is not installed beside it"
  grep -q '^SIL OPEN FONT LICENSE Version 1.1 - 26 February 2007$' "$fonts/OFL.txt" || fail "the licence is not the OFL 1.1"
  grep -q 'Adobe' "$fonts/OFL.txt" || fail "the licence lacks the font's copyright notice"
  grep -q '^This license becomes null and void' "$fonts/OFL.txt" || fail "the licence text is cut short"
}

install_into() {
  cmake --install "$build" --prefix "$1" >/dev/null
  cmake --install "$build" --prefix "$1" --component vesper_test_tools >/dev/null
}

render() {
  # A fresh data folder: nothing is read from the user's.
  XDG_DATA_HOME="$work/data" "$@"
}

picture="$source_dir/icons/128x128.png"
expected_card="800x288" # at least 800 wide; the picture's 128 rows and the 160-row footer

case "$mode" in
prefix)
  prefix="$work/prefix"
  install_into "$prefix"
  for f in bin/Vesper \
           lib/Vesper/resources/fonts/NotoSansSC-Regular.ttf \
           lib/Vesper/icons/32x32.png lib/Vesper/icons/128x128.png lib/Vesper/icons/128x128@2x.png \
           lib/Vesper/icons/icon.icns lib/Vesper/icons/icon.ico \
           share/applications/com.brindle.zephra-face-converter.desktop \
           share/metainfo/com.brindle.zephra-face-converter.metainfo.xml \
           share/icons/hicolor/scalable/apps/vesper.svg; do
    [ -f "$prefix/$f" ] || fail "$f is not installed"
  done
  [ -x "$prefix/bin/Vesper" ] || fail "bin/Vesper is not executable"
  check_font "$prefix"
  for size in 16 24 32 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/vesper.png"
    [ -f "$icon" ] || fail "the ${size}x${size} icon is not installed"
    [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "the ${size}x${size} icon is $(png_size "$icon")"
  done
  cmp -s "$prefix/lib/Vesper/resources/fonts/NotoSansSC-Regular.ttf" "$build/resources/fonts/NotoSansSC-Regular.ttf" \
    || fail "the installed font differs from the build's"

  desktop="$prefix/share/applications/com.brindle.zephra-face-converter.desktop"
  grep -qx 'Name=Zephra Toolkit' "$desktop" || fail "the desktop entry's name"
  grep -qx 'Exec=Vesper' "$desktop" || fail "the desktop entry's Exec"
  icon_name="$(sed -n 's/^Icon=//p' "$desktop")"
  [ -f "$prefix/share/icons/hicolor/48x48/apps/$icon_name.png" ] || fail "the desktop entry's icon $icon_name is not installed"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate"
  fi

  # The metadata, checked against the tree (its launchable must be there),
  # names the project's version as its newest release.
  appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
  metainfo="$prefix/share/metainfo/com.brindle.zephra-face-converter.metainfo.xml"
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")"
  release="$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | cut -d'"' -f2)"
  [ -n "$version" ] && [ "$release" = "$version" ] || fail "the newest release is '$release', the project's version '$version'"

  out="$(render "$prefix/bin/vesper-render-card" "$picture" "$work/card.png")" || fail "rendering from the prefix: $out"
  grep -qx "resources $prefix/lib/Vesper" <<<"$out" || fail "resources not taken from the prefix: $out"
  ;;
appdir)
  appdir="$work/Tool.AppDir"
  install_into "$appdir/usr"
  check_font "$appdir/usr"
  # A copy of the program outside the tree: no lib/Vesper beside it.
  mkdir -p "$work/loose/bin"
  cp "$appdir/usr/bin/vesper-render-card" "$work/loose/bin/"
  out="$(APPDIR="$appdir" render "$work/loose/bin/vesper-render-card" "$picture" "$work/card.png")" \
    || fail "rendering with APPDIR: $out"
  grep -qx "resources $appdir/usr/lib/Vesper" <<<"$out" || fail "resources not taken from APPDIR: $out"
  card_out="$out"
  # Without APPDIR the same copy looks in /usr/lib/Vesper.
  without="$(env -u APPDIR XDG_DATA_HOME="$work/data" "$work/loose/bin/vesper-render-card" "$picture" "$work/none.png" 2>&1)" || true
  grep -qx "resources /usr/lib/Vesper" <<<"$without" || fail "without APPDIR: $without"
  ;;
uninstall)
  prefix="$work/prefix"
  mkdir -p "$prefix/share/applications" "$prefix/bin"
  echo "[Desktop Entry]" >"$prefix/share/applications/other.desktop"
  before="$(cd "$prefix" && find . | sort)"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  [ -f "$prefix/share/metainfo/com.brindle.zephra-face-converter.metainfo.xml" ] || fail "nothing was installed"
  cmake --build "$build" --target uninstall >/dev/null || fail "the uninstall target"
  after="$(cd "$prefix" && find . | sort)"
  [ "$after" = "$before" ] || fail "the prefix differs after uninstalling: $(diff <(echo "$before") <(echo "$after"))"
  [ "$(cat "$prefix/share/applications/other.desktop")" = "[Desktop Entry]" ] || fail "someone else's file changed"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac

if [ "$mode" != uninstall ]; then
  grep -qx "card $expected_card" <<<"${card_out:-$out}" || fail "card size: ${card_out:-$out}"
  [ "$(png_size "$work/card.png")" = "$expected_card" ] || fail "the written card is $(png_size "$work/card.png")"
fi
echo "ok: $mode"
