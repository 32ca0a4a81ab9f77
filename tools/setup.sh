#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Norvel need.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ make ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libdbusmenu-glib-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libbrotli-dev brotli
  libidn2-dev libasio-dev libgtest-dev libgmock-dev libbenchmark-dev
  # running under a plain X server, and the local test panel
  xvfb xauth x11-utils xdotool openbox xfwm4 dbus dbus-x11 at-spi2-core
  nginx-light openssl ca-certificates fonts-dejavu-core
  # tests and artwork
  python3 python3-pil imagemagick libxtst6 webp minisign dunst libnotify-bin
  binutils-mingw-w64-x86-64 gcc-mingw-w64-x86-64-win32 procps util-linux iproute2
  # real notification areas (a GTK and a Qt panel) and a real printer spooler
  # for the tests
  xfce4-panel xfconf lxqt-panel cups printer-driver-cups-pdf poppler-utils
  # a test watcher and host of the notification area
  python3-dbus python3-gi
  # what session tools check a login-start entry with
  desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  # The test panel's server and the spooler are started by the tests themselves,
  # never as system services.
  for service in nginx cups; do
    if command -v systemctl >/dev/null 2>&1; then $sudo systemctl disable --now "$service" >/dev/null 2>&1 || true; fi
    $sudo service "$service" stop >/dev/null 2>&1 || true
  done
fi
