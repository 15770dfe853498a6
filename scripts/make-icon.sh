#!/usr/bin/env bash
# Draws app/kitbay.ico anew from its SVG sources, for whoever changes the
# drawing; the build uses the committed .ico and needs neither tool.
# 16 px has a drawing of its own on whole pixels; 32, 48 and 256 px come from
# app/kitbay-icon.svg, the 256 px image kept as PNG inside the .ico.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh librsvg2-bin icoutils

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rsvg-convert -w 16 -h 16 app/kitbay-icon-16.svg -o "$work/16.png"
for size in 32 48 256; do
  rsvg-convert -w "$size" -h "$size" app/kitbay-icon.svg -o "$work/$size.png"
done
icotool -c -o app/kitbay.ico "$work/16.png" "$work/32.png" "$work/48.png" --raw="$work/256.png"
icotool -l app/kitbay.ico
