# Debian packages the project builds, tests and runs with. Sourced by scripts/test and scripts/demo.
TAVI_PACKAGES=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev fonts-noto-cjk
  libusb-1.0-0-dev usbip
  time ffmpeg libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libmpeg2-4-dev
  nlohmann-json3-dev libpng-dev help2man desktop-file-utils dpkg-dev
  xvfb openbox xdotool wmctrl x11-utils
)

tavi_ensure_packages() {
  local missing=()
  local p
  for p in "${TAVI_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  else
    echo "Missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
}
