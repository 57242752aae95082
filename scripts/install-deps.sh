#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the desktop program need.
# Idempotent and non-interactive; run as root or with sudo available.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git zstd python3
  clang libclang-rt-14-dev llvm
  zlib1g-dev libminizip-dev libmd-dev libblkid-dev
  libcli11-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-image-formats-plugins libqt6svg6 libgl-dev fonts-noto-cjk
  sleuthkit mtools dosfstools exfatprogs exfat-fuse fuse3 ntfs-3g fdisk util-linux
  nbdkit nbdkit-plugin-dev libnbd-bin fusefat locales
  testdisk imagemagick docx2txt catdoc unzip ffmpeg
  xvfb xauth qt6-qpa-plugins qt6-wayland
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# Locales the tests switch to: a decimal comma must not leak into our numbers.
ensure_locales() {
  local wanted=(de_DE.UTF-8 zh_CN.UTF-8) missing_locales=()
  for l in "${wanted[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || missing_locales+=("$l")
  done
  [ ${#missing_locales[@]} -eq 0 ] && return 0
  local SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  for l in "${missing_locales[@]}"; do
    $SUDO sed -i "s/^# *\(${l} UTF-8\)/\1/" /etc/locale.gen
    grep -q "^${l} UTF-8" /etc/locale.gen || echo "${l} UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
ensure_locales
