#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
# Sourced by ./run and ./test; safe to run again and again.
set -euo pipefail

QUILLON_PACKAGES=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev          # the listing fuzzer
  libssl-dev zlib1g-dev             # digests, TLS, MODE Z
  qt6-base-dev qt6-base-dev-tools libgl-dev   # the desktop app
  time                              # bench/run measures the clients' peak memory with it
)
# Further layers append to QUILLON_PACKAGES from scripts/deps.d/*.sh.
for extra in "$(dirname "${BASH_SOURCE[0]}")"/deps.d/*.sh; do
  [ -e "$extra" ] && source "$extra"
done

quillon_missing_packages() {
  local missing=()
  for p in "${QUILLON_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  echo "${missing[@]:-}"
}

quillon_install_deps() {
  local missing
  missing=$(quillon_missing_packages)
  [ -z "$missing" ] && return 0
  echo "Installing missing packages: $missing" >&2
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing >&2
}
