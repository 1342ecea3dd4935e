#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Kestrova need.
# A no-op when all of them are present; `apt-get update` runs only when one is missing.
set -euo pipefail

packages=(
  # toolchain and build
  clang-19 g++ cmake ninja-build ccache make pkg-config python3 git
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth
  # real input, screenshots (xwd, as README shows) and window checks (xwininfo) under Xvfb
  xdotool x11-apps x11-utils
  # reading the X clipboard in whole-program tests
  xclip
  # the close request a window manager would send, and the desktop settings manager whose DPI
  # change the pixel-ratio road makes, both from the whole-program tests themselves
  libxcb1-dev
  # the STUN server one public-address test queries on [::1]
  coturn
  # packaged proxies for the interoperability tests (their services kept from starting, below)
  tinyproxy dante-server
  # the sanitizer runtimes and the fuzzing engine (libFuzzer) of the asan and fuzz trees
  libclang-rt-19-dev
  # service
  libboost1.81-dev libboost-url1.81-dev
  libsodium-dev libssl-dev libcurl4-openssl-dev libzstd-dev
  libtomlplusplus-dev libspdlog-dev
  # domain to ASCII of URL hosts (UTS #46)
  libicu-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  # the public root certificates the TLS verifier's built-in list is made from
  ca-certificates
  # the command that makes the build tree's update signing key at configure time
  openssl
  # App
  qt6-base-dev qt6-svg-dev qcoro-qt6-dev libgl-dev
  nlohmann-json3-dev libqrencode-dev libzxcvbn-dev libvterm-dev
  fonts-dejavu-core
  # the local lock-key states of the session input (X keyboard indicators)
  libx11-dev
  # the API fixture's gzip answers
  zlib1g-dev
  # the stand-in peer's sandboxed terminal shell, and the clipboard read of the terminal's whole-program test
  bubblewrap xclip
  # the update script's process tools (pgrep, ps) and the check of its text
  procps shellcheck
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
# Packaged services (the test proxies) must not start on installation: a
# temporary policy-rc.d refuses every start, unless the machine has its own.
policy=/usr/sbin/policy-rc.d
own_policy=0
if [ -e "$policy" ]; then
  own_policy=1
else
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
fi
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
if [ "$own_policy" -eq 0 ]; then
  "${sudo_cmd[@]}" rm -f "$policy"
  trap - EXIT
fi
