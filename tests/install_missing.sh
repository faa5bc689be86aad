# Sourced by tests/run.sh and .ci/run: install_missing PACKAGE... installs the
# Debian packages named, through sudo when not root; with none it does nothing.
install_missing() {
  [ $# -gt 0 ] || return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}
