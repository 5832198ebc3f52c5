#!/usr/bin/env bash
# Builds the capture, connector and metering tests (and every engine test program,
# test_*_core) with ThreadSanitizer in build-tsan/ and with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan/, and runs them. Any finding fails the run.
# Only these test programs are built, not the program or the end-to-end tests: the step
# must fit into CI beside the full build and suite.
#
#   scripts/sanitizers.sh            both builds
#   scripts/sanitizers.sh thread     only ThreadSanitizer (or: address)
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OSTREL_SANITIZE_JOBS:-2}
if (($#)); then kinds=("$@"); else kinds=(thread address); fi

if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ -z "${XDG_CONFIG_HOME:-}" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  mkdir -m 700 "$scratch/runtime"
  export XDG_CONFIG_HOME="$scratch" XDG_RUNTIME_DIR="$scratch/runtime"
fi
export QT_QPA_PLATFORM=offscreen

# halt_on_error=0: a run reports every finding, then fails with the exit code.
# ignore_noninstrumented_modules: memory that Qt, PortAudio or JACK touch inside their own
# code is not watched. They are not built with the sanitizer, so the locks and atomics they
# keep it in are invisible to it, and it reported races in Qt's own painting threads that
# are none. Every access of our own code is still watched, wherever it is called from.
export TSAN_OPTIONS="halt_on_error=0 exitcode=66 second_deadlock_stack=1 ignore_noninstrumented_modules=1"
export ASAN_OPTIONS="detect_leaks=1 exitcode=66 strict_string_checks=1 detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1"

failed=()
for kind in "${kinds[@]}"; do
  case $kind in
    thread) dir=build-tsan sanitize=thread ;;
    address) dir=build-asan sanitize=address,undefined ;;
    *) echo "sanitizers.sh: unknown kind '$kind' (thread or address)" >&2; exit 2 ;;
  esac
  echo "== $sanitize: configuring $dir"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE="$sanitize" >/dev/null
  targets=(test_platform_audio test_audio test_metering)
  while read -r core; do targets+=("$core"); done < <(
    ninja -C "$dir" -t targets all | sed -n 's/^\(test_[A-Za-z0-9_]*_core\): phony$/\1/p')
  echo "== $sanitize: building ${targets[*]}"
  cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
  for t in "${targets[@]}"; do
    echo "== $sanitize: $t"
    # Each program runs all its tests in one process, as the sanitizers watch a process.
    if ! "$dir/tests/$t" --gtest_brief=1; then failed+=("$sanitize:$t"); fi
  done
done

if ((${#failed[@]})); then
  echo "Sanitizer findings or failures in: ${failed[*]}" >&2
  exit 1
fi
echo "Sanitizers: no findings"
