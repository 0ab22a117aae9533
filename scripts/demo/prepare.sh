#!/usr/bin/env bash
# Makes the demo's folder: sample files to serve (missing ones only, so what was uploaded or
# changed stays) and, on first use, the demo user's random password. Prints the folder.
set -euo pipefail

data_home=${XDG_DATA_HOME:-}
[[ $data_home == /* ]] || data_home=$HOME/.local/share   # a relative value is to be ignored
demo_dir=${QUILLON_DEMO_DIR:-$data_home/quillon-demo}
files=$demo_dir/files

mkdir -p "$demo_dir"
chmod 700 "$demo_dir"

if [ ! -s "$demo_dir/password" ]; then
  (umask 077; /usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(16), end="")' >"$demo_dir/password.new")
  mv "$demo_dir/password.new" "$demo_dir/password"
fi
chmod 600 "$demo_dir/password"

text() {  # text FILE LINE...: writes the lines unless the file exists
  local file=$files/$1
  shift
  [ -e "$file" ] && return 0
  mkdir -p "$(dirname "$file")"
  printf '%s\n' "$@" >"$file"
}

text "Welcome.txt" \
  "This folder is served by the Quillon demo FTP server on 127.0.0.1." \
  "Browse it on the right, copy files to and from it, make folders, rename and delete:" \
  "nothing here matters, and missing samples come back at the next ./run --demo."
text "Read me first.txt" "A file with blanks in its name."
text "docs/notes.txt" "Notes" "- try F2 to rename" "- try Del to delete" "- try F5 to refresh"
text "docs/manual/chapter 1.txt" "Chapter 1: Sites" "Add a site with the Site Manager."
text "docs/manual/chapter 2.txt" "Chapter 2: Transfers" "Use the arrow buttons or drag and drop."
text "reports/2025/summary.csv" "month,files,bytes" "January,12,48213" "February,9,30112"
mkdir -p "$files/uploads"

if [ ! -e "$files/pictures/gradient.png" ]; then
  mkdir -p "$files/pictures"
  /usr/bin/python3 - "$files/pictures/gradient.png" <<'PY'
import struct, sys, zlib
w = h = 48
rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 5, y * 5, 200)) for y in range(h))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
       + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
fi
for mib in 5 20; do
  big=$files/big/random-${mib}MiB.bin
  [ -e "$big" ] && continue
  mkdir -p "$files/big"
  head -c $((mib << 20)) /dev/urandom >"$big.part"
  mv "$big.part" "$big"
done

echo "$demo_dir"
