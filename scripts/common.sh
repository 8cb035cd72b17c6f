# Shared by the scripts in this folder: installs missing Debian packages and
# builds the project with CMake. Source it; do not run it.

SCRIVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SCRIVANE_JOBS="${SCRIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Packages the program needs to build and run.
SCRIVANE_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libicu-dev qt6-base-dev libgl-dev)

# Prints GLIBC_TUNABLES with what the desktop entry starts Scrivane with (see
# its Exec line): large allocations on transparent huge pages.
launch_tunables() {
  echo "${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
}

# Installs whichever of the named Debian packages are missing, with sudo when
# not root.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
      missing+=("$pkg")
    fi
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# configure_and_build BUILD_DIR [CMAKE_ARGS...]
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$SCRIVANE_ROOT" -B "$dir" -G Ninja "$@"
  cmake --build "$dir" --parallel "$SCRIVANE_JOBS"
}
