# Shared by the scripts that build, sourced from the project's root folder.
#
# configure_build BUILD [CMAKE_OPTION...]
#   configures the build folder BUILD. A folder cmake has configured before keeps the generator
#   it was made with (cmake refuses another one: "Does not match the generator used
#   previously"), read from its CMakeCache.txt, whoever made it and how; a new folder is made
#   with Ninja, the generator every documented build uses.
# build_jobs
#   the number of parallel build jobs: ORVALIS_JOBS when set, else the number of processors.
# build_targets BUILD TARGET...
#   builds the targets in BUILD with build_jobs jobs. It says what it builds, and the build's
#   progress shows, on stderr (a script's own output on stdout stays its own): the first build of
#   a fresh clone takes minutes.

configure_build() {
  local build=$1
  shift
  local generator=
  if [ -f "$build/CMakeCache.txt" ]; then
    generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
  fi
  cmake -S . -B "$build" -G "${generator:-Ninja}" "$@" >/dev/null
}

build_jobs() {
  echo "${ORVALIS_JOBS:-$(nproc)}"
}

build_targets() {
  local build=$1
  shift
  echo "Building $* in $build/ with $(build_jobs) jobs..." >&2
  cmake --build "$build" -j "$(build_jobs)" --target "$@" >&2
}
