#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in a build of their own and runs each for a bounded time from
# a copy of its seed corpus in fuzz/corpus, so the repository is never written to. Exits non-zero when
# any target finds a crash, a sanitizer report, a leak or a hang; the input that did it is kept in
# <build>/artifacts, and belongs in fuzz/corpus/<target>/ as a regression case once understood. A target
# with a dictionary (fuzz/<target>.dict) gets it.
#
# Usage: scripts/fuzz.sh [target...]        (default: all six)
#   FUZZ_SECONDS     time per target (default 60)
#   FUZZ_BUILD_DIR   build directory (default build-fuzz)
#   FUZZ_SEED        libFuzzer's random seed (default: a new one each run)
#   FUZZ_CMAKE_ARGS  further arguments for the configure step
# Needs what scripts/install-deps.sh installs; installs clang and its fuzzer runtime when missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-"$root/build-fuzz"}
targets=("$@")
((${#targets[@]})) || targets=(wildcard settings split_join sizes command_line listing)
start=$SECONDS

missing=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo=()
    ((EUID == 0)) || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# -O1 with line tables: quick to build, fast enough to fuzz, and a finding still names its line.
# shellcheck disable=SC2086 # FUZZ_CMAKE_ARGS is a list of arguments
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG" \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DVINDRA_FUZZ=ON -DVINDRA_BUILD_BENCH=OFF -DVINDRA_BUILD_TESTS=OFF \
    ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/fuzz_}"

# The settings target writes a file per input; on a tmpfs that costs no disk flushes.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

failed=()
for target in "${targets[@]}"; do
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    rm -rf "$corpus" "$artifacts"
    mkdir -p "$corpus" "$artifacts"
    cp "$root/fuzz/corpus/$target"/* "$corpus/"
    dict=()
    [ ! -f "$root/fuzz/$target.dict" ] || dict=(-dict="$root/fuzz/$target.dict")
    echo "== fuzz_$target for ${seconds}s"
    # The seeds run first, so a regression case that still fails stops the target at once.
    # shellcheck disable=SC2086 # an empty FUZZ_SEED adds no argument
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=25 ${FUZZ_SEED:+-seed=$FUZZ_SEED} "${dict[@]}" \
        -artifact_prefix="$artifacts/" "$corpus" >"$build/fuzz_$target.log" 2>&1; then
        failed+=("$target")
        grep -E -m 20 '^(check failed|==[0-9]+== ?ERROR|SUMMARY)' \
            "$build/fuzz_$target.log" || true
        echo "fuzz_$target failed; log: $build/fuzz_$target.log; inputs: $artifacts"
    fi
    tail -n 1 "$build/fuzz_$target.log"
done

echo "== done in $((SECONDS - start))s"
if ((${#failed[@]})); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
