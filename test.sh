#!/usr/bin/env bash
# Installs what the suite needs, builds every program and test, and runs every test.
#   ./test.sh            the default preset
#   ./test.sh asan       the AddressSanitizer/UndefinedBehaviorSanitizer preset
#   ./test.sh fuzz       the fuzz targets under libFuzzer (clang), each fuzzed for FUZZ_SECONDS
#                        (default 30) from its kept corpus; the location target gets a sandbox
#                        MariaDB of its own
#   ./test.sh PRESET -R REGEX   any further arguments go to ctest
set -euo pipefail
cd "$(dirname "$0")"
preset=${1:-default}
[ $# -gt 0 ] && shift

# A fuzz run may take this much longer than FUZZ_SECONDS (loading the corpus, the final stats).
readonly FUZZ_MARGIN_S=300

ctest_args=()
if [ "$preset" = fuzz ]; then
  export FUZZ_SECONDS=${FUZZ_SECONDS:-30}
  if ! [[ "$FUZZ_SECONDS" =~ ^[0-9]+$ ]] || [ "$FUZZ_SECONDS" -eq 0 ]; then
    echo "test.sh: FUZZ_SECONDS must be a positive number of seconds, not '$FUZZ_SECONDS'" >&2
    exit 2
  fi
  ctest_args=(--timeout $((FUZZ_SECONDS + FUZZ_MARGIN_S)))
fi

./scripts/install-deps
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --preset "$preset" -j "$(nproc)" "${ctest_args[@]}" "$@"
