#!/usr/bin/env bash
# Draws Norvel's brand images and application icons and writes them into the
# tree: dist/marka/*.webp, icons/*.png, icons/icon.ico and icons/icon.icns.
# The outputs are checked in; run this again only when the artwork changes.
# Needs ImageMagick (convert), webp (cwebp), icnsutils (png2icns) and
# fonts-dejavu-core.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in convert cwebp png2icns; do
  command -v "$tool" >/dev/null || { echo "make-artwork: $tool is missing" >&2; exit 1; }
done

mkdir -p "$root/dist/marka" "$root/icons"

# --- The mark: a rounded monoline "N" in an amber gradient, drawn at 1024 px
# and scaled down so every size is smoothly antialiased.
convert -size 1024x1024 xc:none -fill none -stroke white -strokewidth 156 \
  -draw "stroke-linecap round stroke-linejoin round polyline 300,780 300,244 724,780 724,244" \
  "$work/n-shape.png"
convert -size 1024x1024 -define gradient:direction=SouthEast 'gradient:#ffd27a-#f0700c' \
  "$work/n-shape.png" -alpha off -compose CopyOpacity -composite \
  PNG32:"$work/mark-1024.png"

mark_at() {  # size output
  # No metadata, so a re-run gives the same bytes.
  convert "$work/mark-1024.png" -filter Lanczos -resize "$1x$1" -strip \
    -define png:exclude-chunks=date,time PNG32:"$2"
}

# --- The wordmark for dark backgrounds: light text, 503 x 120.
convert -size 1006x240 xc:none -font DejaVu-Sans-Bold -pointsize 170 -kerning -4 \
  -fill '#eef0f7' -gravity center -annotate +0+6 'Norvel' \
  -filter Lanczos -resize 503x120 PNG32:"$work/word.png"

# Lossy colour with a lossless, unfiltered, unreduced alpha plane; this gives
# the VP8X + ALPH + "VP8 " layout the loader page expects.
webp_opts=(-quiet -q 90 -m 6 -sharp_yuv -alpha_q 100 -alpha_method 1 -alpha_filter none -exact -metadata none)
mark_at 256 "$work/mark-256.png"
cwebp "${webp_opts[@]}" "$work/mark-256.png" -o "$root/dist/marka/norvel-simge-256.webp"
cwebp "${webp_opts[@]}" "$work/word.png" -o "$root/dist/marka/norvel-yazi-koyu-zemin.webp"

# --- PNG set for packaging.
mark_at 32 "$root/icons/32x32.png"
mark_at 128 "$root/icons/128x128.png"
cp "$work/mark-256.png" "$root/icons/128x128@2x.png"
for s in 16 48 512; do mark_at "$s" "$work/mark-$s.png"; done
png2icns "$root/icons/icon.icns" "$work/mark-16.png" "$root/icons/32x32.png" "$work/mark-48.png" \
  "$root/icons/128x128.png" "$work/mark-256.png" "$work/mark-512.png" >/dev/null

# --- icon.ico: six 32-bit BMP images (16, 24, 32, 48, 64, 256 px), each
# bottom-up BGRA followed by its AND mask. ImageMagick would store the 256 px
# image as PNG; BMP keeps every entry readable by our own icon loader.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

sizes=(16 24 32 48 64 256)
offset=$((6 + 16 * ${#sizes[@]}))
for s in "${sizes[@]}"; do
  mark_at "$s" "$work/ico-$s.png"
  # The colour plane, bottom row first.
  convert "$work/ico-$s.png" -flip -depth 8 BGRA:"$work/xor-$s"
  # The AND mask: 1 where the pixel is fully transparent, rows padded to 32 bits.
  # PBM writes 1 for black, most significant bit first, which is the mask's order.
  padded=$(((s + 31) / 32 * 32))
  convert "$work/ico-$s.png" -flip -alpha extract -threshold 0 \
    -background white -gravity west -extent "${padded}x${s}" pbm:"$work/and-$s.pbm"
  tail -c $((padded / 8 * s)) "$work/and-$s.pbm" > "$work/and-$s"
  {
    le32 40; le32 "$s"; le32 $((2 * s)); le16 1; le16 32; le32 0
    le32 $((s * s * 4 + padded / 8 * s)); le32 0; le32 0; le32 0; le32 0
    cat "$work/xor-$s" "$work/and-$s"
  } > "$work/dib-$s"
done
{
  le16 0; le16 1; le16 ${#sizes[@]}
  for s in "${sizes[@]}"; do
    bytes=$(stat -c %s "$work/dib-$s")
    printf "\\x$(printf %02x $((s & 255)))\\x$(printf %02x $((s & 255)))\\x00\\x00"
    le16 1; le16 32; le32 "$bytes"; le32 "$offset"
    offset=$((offset + bytes))
  done
  for s in "${sizes[@]}"; do cat "$work/dib-$s"; done
} > "$root/icons/icon.ico"

echo "make-artwork: wrote dist/marka and icons"
