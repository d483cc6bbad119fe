#!/bin/sh
# Seeds for the image loader's fuzzer, made from the built images (build
# outputs stay out of git): each image whole, cut to 600 bytes (headers
# only: the sections lie past the end), and cut inside its last section.
# Each seed is named after the image's release, cell and module
# (build/<RELEASE>/<CELL>/<MODULE>.efi: <RELEASE>-<CELL>-<MODULE>.whole, ...),
# so that the images of every cell are seeds of their own.
# Usage: image-seeds.sh OUTDIR IMAGE...
set -eu
out=$1
shift
# Only this run's seeds: the directory is the seeds' own.
rm -rf "$out"
mkdir -p "$out"
for image in "$@"; do
  [ -f "$image" ] || { echo "image-seeds: $image is missing (scripts/matrix.sh --all makes it)" >&2; exit 1; }
  cell_dir=$(dirname "$image")
  name=$(basename "$(dirname "$cell_dir")")-$(basename "$cell_dir")-$(basename "$image" .efi)
  size=$(wc -c <"$image")
  cp "$image" "$out/$name.whole"
  head -c 600 "$image" >"$out/$name.cut600"
  head -c $((size - 16)) "$image" >"$out/$name.cut-tail"
done
