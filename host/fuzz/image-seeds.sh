#!/bin/sh
# Seeds for the image loader's fuzzer, made from the built images (build
# outputs stay out of git): each image whole, cut to 600 bytes (headers
# only: the sections lie past the end), and cut inside its last section.
# Usage: image-seeds.sh OUTDIR IMAGE...
set -eu
out=$1
shift
mkdir -p "$out"
for image in "$@"; do
  [ -f "$image" ] || { echo "image-seeds: $image is missing (make build makes it)" >&2; exit 1; }
  name=$(basename "$image" .efi)
  size=$(wc -c <"$image")
  cp "$image" "$out/$name.whole"
  head -c 600 "$image" >"$out/$name.cut600"
  head -c $((size - 16)) "$image" >"$out/$name.cut-tail"
done
