#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with.
# Idempotent: does nothing when every package is already installed.
#   --samples [DIR]  also installs the closed sample meshes of the Mesher stress script
#                    (scripts/mesher_stress.sh --samples): Debian's libcgal-demo, whose data archive's .off
#                    files are extracted into DIR (default: SAMPLES_DIR, else /usr/local/share/orvane/samples)
set -euo pipefail

samples=0
samples_dir=${SAMPLES_DIR:-/usr/local/share/orvane/samples}
if [ "${1:-}" = "--samples" ]; then
  samples=1
  samples_dir=${2:-$samples_dir}
fi

packages=(
  build-essential cmake ninja-build pkg-config ccache lld mold
  libabsl-dev libtbb-dev libeigen3-dev libtet1.5-dev nlohmann-json3-dev
  pybind11-dev python3-dev python3-pytest
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "$samples" = 1 ] && ! dpkg-query -W -f='${Status}' libcgal-demo 2>/dev/null | grep -q "install ok installed"; then
  missing+=(libcgal-demo)
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$samples" = 1 ] && [ ! -f "$samples_dir/.extracted" ]; then
  archive=$(dpkg -L libcgal-demo | grep -m 1 '/data\.tar\.gz$')
  $SUDO mkdir -p "$samples_dir"
  # Only the meshes: no code of the package is extracted.
  $SUDO tar -xzf "$archive" -C "$samples_dir" --strip-components=2 --wildcards 'data/meshes/*.off'
  $SUDO touch "$samples_dir/.extracted"
  echo "Sample meshes in $samples_dir"
fi
