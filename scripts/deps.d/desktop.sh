# The desktop program: Qt's SVG plugins draw its icon, desktop-file-validate checks its desktop
# entry, and ./run --demo serves sample files with pyftpdlib.
QUILLON_PACKAGES+=(
  libqt6svg6 desktop-file-utils
  python3 python3-pyftpdlib
)
