# The Debian packages that building the programs needs and those that the tests add,
# and the install of those missing (apt-get, as root or through sudo). Sourced by
# setup.sh, test.sh and package.sh.
VORN_BUILD_PACKAGES="g++ cmake make pkg-config libncurses-dev dpkg-dev file"
VORN_TEST_PACKAGES="libgtest-dev libgmock-dev clang libclang-rt-14-dev faketime socat telnet tmux man-db groff-base strace lintian"

vorn_installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

vorn_install_packages() {
  local missing="" p sudo=""
  for p in "$@"; do
    vorn_installed "$p" || missing="$missing $p"
  done
  [ -n "$missing" ] || return 0
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
}
