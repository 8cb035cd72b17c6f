# Shared by the scripts in this folder: installs missing Debian packages and
# builds the project with CMake. Source it; do not run it.

SCRIVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SCRIVANE_JOBS="${SCRIVANE_JOBS:-$(nproc 2>/dev/null || echo 2)}"

# Packages the program needs to build and run.
SCRIVANE_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config libicu-dev qt6-base-dev libgl-dev)

# Every step prints one short line, keeps its whole output in
# build/logs/<step>.log and, when it fails, says so with the log's path and
# its end. With SCRIVANE_VERBOSE=1 (what --verbose sets) steps print
# everything as they go instead.
SCRIVANE_VERBOSE="${SCRIVANE_VERBOSE:-0}"
SCRIVANE_LOGS="$SCRIVANE_ROOT/build/logs"

# Prints GLIBC_TUNABLES with what the desktop entry starts Scrivane with (see
# its Exec line): large allocations on transparent huge pages.
launch_tunables() {
  echo "${GLIBC_TUNABLES:+$GLIBC_TUNABLES:}glibc.malloc.hugetlb=1"
}

# Prints a path under the project's root relative to it, for messages.
relative_path() {
  echo "${1#"$SCRIVANE_ROOT"/}"
}

# Prints the parts of a CTest log that matter after a failure: the output of
# the tests that failed and the summary, without the lines of the tests that
# started or passed.
failed_tests_of() {
  grep -Ev '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$' "$1"
}

# step [--tests] NAME MESSAGE COMMAND [ARGS...]
# Prints MESSAGE and runs COMMAND with its output in build/logs/NAME.log;
# prints how long it took, or, when it fails, the log's path and its last
# lines (with --tests, CTest's output of the failed tests and its summary)
# on standard error, and returns COMMAND's status. With SCRIVANE_VERBOSE=1,
# COMMAND prints straight to the terminal.
step() {
  local tests=false
  if [ "$1" = --tests ]; then
    tests=true
    shift
  fi
  local name="$1" message="$2"
  shift 2
  if [ "$SCRIVANE_VERBOSE" = 1 ]; then
    echo "== $message"
    "$@"
    return
  fi
  mkdir -p "$SCRIVANE_LOGS"
  local log="$SCRIVANE_LOGS/$name.log" start="$SECONDS" status=0 errexit=false
  [[ "$-" == *e* ]] && errexit=true
  printf '%s ... ' "$message"
  # errexit holds inside COMMAND (a shell function, say) only outside a
  # condition, hence the subshell and the status read by hand.
  set +e
  (
    set -e
    "$@"
  ) >"$log" 2>&1
  status=$?
  ! $errexit || set -e
  local took="$((SECONDS - start)) s"
  if [ "$status" -eq 0 ]; then
    if $tests; then
      echo "$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1) ($took)"
    else
      echo "done ($took)"
    fi
    return 0
  fi
  echo "FAILED ($took)"
  {
    if $tests; then
      failed_tests_of "$log"
    else
      echo "-- last lines of $(relative_path "$log"):"
      tail -n 40 "$log"
    fi
    echo "-- $message failed; its whole output is in $log"
  } >&2
  return "$status"
}

# Runs apt-get with sudo when not root, waiting for another apt to finish.
apt_get() {
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@"
}

# package_installed NAME[:ARCH]: whether the package is installed for ARCH
# (by default this machine's), or for all architectures.
package_installed() {
  local name="${1%%:*}" arch="${1#*:}"
  [ "$arch" = "$1" ] && arch="$(dpkg --print-architecture)"
  dpkg-query -W -f='${Status} ${Architecture}\n' "$name" 2>/dev/null |
    grep -Eq "^install ok installed ($arch|all)\$"
}

# Installs whichever of the named Debian packages (NAME or NAME:ARCH) are
# missing.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    package_installed "$pkg" || missing+=("$pkg")
  done
  [ "${#missing[@]}" -eq 0 ] && return 0
  step packages "Installing ${missing[*]}" install_packages "${missing[@]}"
}

install_packages() {
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "$@"
}

# configure_and_build BUILD_DIR [CMAKE_ARGS...]
configure_and_build() {
  local dir="$1" name
  shift
  name="$(basename "$dir")"
  step "$name.configure" "Configuring $(relative_path "$dir")/" \
    cmake -S "$SCRIVANE_ROOT" -B "$dir" -G Ninja "$@"
  step "$name.build" "Building $(relative_path "$dir")/" \
    cmake --build "$dir" --parallel "$SCRIVANE_JOBS"
}

# run_tests BUILD_DIR [CTEST_ARGS...]: every test of the build through CTest,
# with the output of those that fail.
run_tests() {
  local dir="$1"
  shift
  step --tests "$(basename "$dir").test" "Testing $(relative_path "$dir")/" \
    ctest --test-dir "$dir" --output-on-failure --no-tests=error --parallel "$SCRIVANE_JOBS" "$@"
}

# Takes --verbose from the front of a script's arguments: sets
# SCRIVANE_VERBOSE, and SCRIVANE_ARGS to the arguments that follow.
take_verbose_option() {
  SCRIVANE_ARGS=("$@")
  if [ "${1:-}" = --verbose ]; then
    SCRIVANE_VERBOSE=1
    SCRIVANE_ARGS=("${@:2}")
  fi
}
