#!/usr/bin/env bash
# ./build.sh demo   install what is missing, build, run the main job on the bundled samples
# ./build.sh test   install what is missing, build with the sanitizers, run every test
# ./build.sh build  install what is missing and build (build/release)
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
# nproc counts the processors this process may run on (its CPU affinity), not the machine's.
jobs=$(nproc 2>/dev/null || echo 2)

configure_and_build() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  ninja -C "$dir" -j"$jobs"
}

cmd=${1:-build}
scripts/install-deps
case "$cmd" in
  build)
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF
    ;;
  demo)
    configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -DDORVANE_TESTS=OFF
    exec scripts/demo build/release
    ;;
  test)
    # The sanitizer build uses clang (the fuzz build needs it anyway): it compiles these sources in
    # less than half of gcc's time, and the build is most of a test run on a small machine.
    if [ -f build/asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-14' build/asan/CMakeCache.txt; then
      rm -rf build/asan  # made by gcc before; a compiler cannot be changed in place
    fi
    # Line tables are all a sanitizer report needs (file and line of each frame) and cost a fraction
    # of full debug information to write and to link; lld links the test programs in half the time.
    CC=clang-14 CXX=clang++-14 configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug -DDORVANE_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$here/scripts/lsan.supp:print_suppressions=0}
    (cd build/asan && ctest --output-on-failure -j"$jobs")
    # The fuzz targets (built above, against the sanitizer library) run briefly so they never rot;
    # fuzz/run 600 builds the coverage-instrumented set for real runs. On a busy CI machine a slow
    # input is not a finding: the smoke's per-input limit is a hang guard. The seeds that unpack to
    # megabytes stay out of the smoke (the hostile tests run them), so its seconds go to mutations.
    FUZZ_BUILD_DIR=$here/build/asan FUZZ_TIMEOUT=${FUZZ_TIMEOUT:-120} FUZZ_SEED_INFLATE_MAX=${FUZZ_SEED_INFLATE_MAX:-1048576} \
      fuzz/run "${FUZZ_SMOKE_SECONDS:-15}"
    ;;
  *)
    echo "用法：./build.sh demo | test | build" >&2
    exit 1
    ;;
esac
