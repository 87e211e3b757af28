# Shared by the scripts: install what is missing, then configure and build.
# Sourced, not run.

TESSAVOX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build, the tests and the program need (help2man and
# librsvg2-bin make the manual pages and the icons that get installed). The
# test history goes through Qt SQL's SQLite and PostgreSQL drivers; the tests
# start a PostgreSQL server of their own from the postgresql package, and
# sqlite3 is the client a person reads the local store with.
TESSAVOX_PACKAGES=(
  cmake make g++ pkgconf
  qt6-base-dev qt6-base-private-dev qt6-serialport-dev qt6-qpa-plugins libgl-dev
  libqt6sql6-sqlite libqt6sql6-psql postgresql sqlite3
  xvfb xauth poppler-utils python3
  fonts-dejavu-core fonts-liberation
  help2man gzip librsvg2-bin
)

# What scripts/package and scripts/check-install need besides: the package tools
# (dpkg-buildflags, dpkg-shlibdeps, strip) and the checkers of what gets
# installed and packaged (lintian, appstreamcli).
TESSAVOX_PACKAGING_PACKAGES=(
  dpkg-dev binutils desktop-file-utils man-db groff-base file lintian appstream
)

tessavox_install_packages() {
  local missing=()
  local package
  for package in "${TESSAVOX_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0

  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# tessavox_configure <build-dir> [cmake options...]
tessavox_configure() {
  local dir=$1
  shift
  cmake -S "$TESSAVOX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# tessavox_build <build-dir> [cmake options...]: configures and builds everything.
tessavox_build() {
  tessavox_configure "$@"
  cmake --build "$1" --parallel "$(nproc)"
}
