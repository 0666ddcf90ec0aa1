# Shared set-up of scripts/run, scripts/test, scripts/bench and scripts/fuzz. Source it.
set -euo pipefail

MV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
MV_JOBS="${MV_JOBS:-$(nproc)}"

mv_log() { printf '==> %s\n' "$*" >&2; }

# Installs the packages of a list (default scripts/packages.txt) that are not installed yet.
mv_install_packages() {
  local list="${1:-$MV_ROOT/scripts/packages.txt}"
  local wanted missing=()
  wanted=$(grep -v '^\s*#' "$list" | sed '/^\s*$/d')
  for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return 0
  fi
  mv_log "Installing missing packages: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# mv_build <build dir> <cmake args...>: configures (first time or when args change) and builds.
mv_build() {
  local dir="$1"
  shift
  local stamp="$dir/.mv-configure-args"
  local args="$*"
  if [ ! -f "$dir/build.ninja" ] || [ "$(cat "$stamp" 2>/dev/null)" != "$args" ]; then
    mv_log "Configuring $dir"
    cmake -S "$MV_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    printf '%s' "$args" >"$stamp"
  fi
  mv_log "Building $dir"
  cmake --build "$dir" -j "$MV_JOBS"
}

# Starts a private Xvfb display unless one is usable already; sets DISPLAY.
mv_ensure_display() {
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    return 0
  fi
  local n
  for n in $(seq 90 120); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      break
    fi
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  MV_XVFB_PID=$!
  export DISPLAY=":$n"
  trap 'kill "$MV_XVFB_PID" 2>/dev/null || true' EXIT
  local i
  for i in $(seq 1 50); do
    if xdpyinfo >/dev/null 2>&1; then
      return 0
    fi
    sleep 0.1
  done
  mv_log "Xvfb did not start"
  return 1
}
