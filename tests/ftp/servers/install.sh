#!/usr/bin/env bash
# Makes vsftpd, proftpd (with mod_digest, mod_deflate and mod_tls) and pure-ftpd available to the
# real-server tests side by side. Their Debian packages conflict (all three provide ftp-server), so
# they are downloaded and unpacked into a cache instead of installed: no maintainer script runs and
# no service starts. Only their shared-library dependencies are installed with apt.
#
# Layout: $QUILLON_TEST_SERVERS_DIR (default /var/cache/quillon-test-servers) holds one folder per
# package version, plus the links vsftpd, proftpd and pure-ftpd to the current ones, which the test
# fixture uses. Also creates the system user the servers log in (vsftpd authenticates through PAM).
# Safe to run again: what is already unpacked is reused.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=QUILLON_TEST_SERVERS_DIR bash "$0" "$@"
fi

cache=${QUILLON_TEST_SERVERS_DIR:-/var/cache/quillon-test-servers}
# Keep in step with RealServers.cpp.
test_user=quillon-test
test_password=quillon-test-pass
test_home=/var/lib/quillon-test

mkdir -p "$cache"
lists_updated=0

apt_update_once() {
  if [ "$lists_updated" = 0 ]; then
    apt-get update -qq
    lists_updated=1
  fi
}

candidate_version() {
  apt-cache policy "$1" 2>/dev/null | awk '/Candidate:/ { print $2 }'
}

# Downloads the named packages into $2 (a folder), refreshing the package lists once on failure
# (a stale list may name a version the mirror no longer has).
download() {
  local dest=$1
  shift
  if ! (cd "$dest" && apt-get download -qq -o APT::Sandbox::User=root "$@" >/dev/null); then
    apt_update_once
    (cd "$dest" && apt-get download -qq -o APT::Sandbox::User=root "$@" >/dev/null)
  fi
}

# Unpacks packages into $cache/<name>_<version> and points $cache/<name> at it.
# Usage: unpack NAME PACKAGE...  (the version is the first package's)
unpack() {
  local name=$1
  shift
  local version
  version=$(candidate_version "$1")
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    apt_update_once
    version=$(candidate_version "$1")
  fi
  if [ -z "$version" ] || [ "$version" = "(none)" ]; then
    # No package list entry (offline?): fall back to what an earlier run unpacked.
    if [ -e "$cache/$name/.complete" ]; then
      echo "$name: no package candidate, reusing $(readlink "$cache/$name")" >&2
      return 0
    fi
    echo "$name: package $1 not found by apt" >&2
    return 1
  fi
  local dir="$cache/${name}_${version//:/%3a}"
  if [ ! -e "$dir/.complete" ]; then
    local work
    work=$(mktemp -d "$cache/.download.XXXXXX")
    download "$work" "$@"
    rm -rf "$dir"
    mkdir -p "$work/tree"
    local deb
    for deb in "$work"/*.deb; do
      dpkg-deb -x "$deb" "$work/tree"
      dpkg-deb -f "$deb" Depends >>"$work/tree/.depends"
    done
    touch "$work/tree/.complete"
    mv "$work/tree" "$dir"
    rm -rf "$work"
  fi
  ln -sfn "$(basename "$dir")" "$cache/$name"
}

unpack vsftpd vsftpd
unpack proftpd proftpd-core proftpd-mod-crypto
unpack pure-ftpd pure-ftpd

# Shared libraries the unpacked programs need: the lib* packages among their dependencies (first
# alternative, version constraints dropped).
needed=$(cat "$cache"/{vsftpd,proftpd,pure-ftpd}/.depends | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/[[:space:]]//g' |
  grep '^lib' | sort -u)
missing=()
for p in $needed; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing libraries for the test servers: ${missing[*]}" >&2
  apt_update_once
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
fi

programs=(
  "$cache/vsftpd/usr/sbin/vsftpd"
  "$cache/proftpd/usr/sbin/proftpd"
  "$cache/pure-ftpd/usr/sbin/pure-ftpd"
  "$cache/pure-ftpd/usr/bin/pure-pw"
)
for f in "${programs[@]}" "$cache"/proftpd/usr/lib/proftpd/mod_{digest,deflate,tls}.so; do
  if [ ! -e "$f" ]; then
    echo "missing after unpacking: $f" >&2
    exit 1
  fi
  if ldd "$f" | grep -q 'not found'; then
    echo "unresolved libraries in $f:" >&2
    ldd "$f" | grep 'not found' >&2
    exit 1
  fi
done

# The login user: a system user (vsftpd checks it through PAM); the other servers use virtual
# users mapped to its uid so that every server writes files as the same owner.
if ! getent passwd "$test_user" >/dev/null; then
  useradd --system --home-dir "$test_home" --shell /usr/sbin/nologin --user-group "$test_user"
fi
mkdir -p "$test_home"
chown "$test_user:" "$test_home"
echo "$test_user:$test_password" | chpasswd

for f in "${programs[@]}"; do
  echo "$f"
done
echo "$cache/proftpd/usr/lib/proftpd"
