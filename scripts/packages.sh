# The Debian packages that building and testing need, and the installation of those
# missing. Sourced by test.sh and example.sh:
#     source scripts/packages.sh && vlx_install_packages [extra packages...]
vlx_packages=(cmake ninja-build g++ binutils pkg-config libgtest-dev libgmock-dev libbenchmark-dev
              libfmt-dev libutfcpp-dev libcli11-dev libboost-json1.81-dev libsimdjson-dev libcairo2-dev libexpat1-dev
              libocct-data-exchange-dev libocct-ocaf-dev libtbb-dev  # these three: the STEP import
              libtinygltf-dev  # the shapes' and the export's binary glTF
              libfcl-dev  # the clash's broad and narrow phases
              chromium  # the browser test of the viewer page
              python3-jsonschema  # the check of the document format's schema
              pybind11-dev python3-dev python3-numpy python3-pytest  # the Python module and its tests
              python3-pip python3-build python3-wheel python3-setuptools  # its package (pyproject.toml)
              g++-mingw-w64-x86-64-posix wine64 googletest)  # the windows preset: cross compiler, Wine, GoogleTest's source

# How long apt-get waits for another process (an installer, an unattended upgrade)
# to release the package manager's locks.
vlx_lock_wait=300

# apt-get update has no lock timeout of its own (DPkg::Lock::Timeout covers dpkg's
# lock, not that of the package lists), so it is retried while the lists are locked.
vlx_apt_update() {
  local deadline=$((SECONDS + vlx_lock_wait)) output
  while true; do
    if output=$("${vlx_sudo[@]}" apt-get update 2>&1); then
      printf '%s\n' "$output"
      return 0
    fi
    if ! grep -q 'Could not get lock' <<<"$output" || ((SECONDS >= deadline)); then
      printf '%s\n' "$output" >&2
      return 1
    fi
    echo "Waiting for the package lists' lock..."
    sleep 5
  done
}

# Node.js and npm (the viewer's bundle, the glTF validator, the browser test's driver)
# are taken from Debian only when the machine has no node or npm of its own: a Node.js
# installed otherwise (NodeSource's carries its own npm) is used as it is.
vlx_commands_packages=(node:nodejs npm:npm)

# Installs every package of vlx_packages and of the arguments that is not installed,
# and the packages of the commands of vlx_commands_packages that are missing.
vlx_install_packages() {
  local missing=() p
  for p in "${vlx_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  for p in "${vlx_commands_packages[@]}"; do
    command -v "${p%%:*}" >/dev/null || missing+=("${p#*:}")
  done
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  vlx_sudo=()
  if [ "$(id -u)" -ne 0 ]; then vlx_sudo=(sudo); fi
  vlx_apt_update
  "${vlx_sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$vlx_lock_wait" \
    install -y --no-install-recommends "${missing[@]}"
}
