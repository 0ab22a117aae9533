# Peers for the real-server tests: pyftpdlib from its package, curl and lftp as reference
# clients, and the shared libraries of the FTP servers that tests/ftp/servers/install.sh
# unpacks without installing (their packages conflict with each other).
QUILLON_PACKAGES+=(
  python3 python3-pyftpdlib python3-openssl
  curl lftp openssl passwd
  libpam0g libpam-modules libcap2 libwrap0 libssl3 libsodium23 libcrypt1
  libacl1 libhiredis0.14 libidn2-0 libmemcached11 libmemcachedutil2 libncursesw6
  libpcre2-8-0 libpcre2-posix3 libtinfo6 zlib1g
)
