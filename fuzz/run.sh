#!/usr/bin/env bash
# Builds the fuzz harnesses (build-fuzz/, clang) and runs each for a time:
#   fuzz/run.sh [seconds per harness, default 300] [harness names...]
# Each starts from its committed corpus (fuzz/corpus/<name>, only read) and
# keeps what it finds in build-fuzz/corpus/<name>; a crash, leak, hang or
# sanitizer report stops that harness, leaves its input in
# build-fuzz/artifacts/ and makes the script fail. Runs happen in a network
# namespace of their own where one can be made, so no input reaches a network.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
shift || true
jobs="${JOBS:-6}"

cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-fuzz -j"$jobs"

if [ "$#" -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for source in fuzz/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    case "$name" in fuzz_support*) ;; *) harnesses+=("${name#fuzz_}") ;; esac
  done
fi

isolate=()
if unshare -n true 2>/dev/null; then isolate=(unshare -n); fi

out="$PWD/build-fuzz"
mkdir -p "$out/artifacts"
failed=()
for name in "${harnesses[@]}"; do
  work="$out/corpus/$name"
  seeds="$PWD/fuzz/corpus/$name"
  log="$out/fuzz_$name.log"
  mkdir -p "$work" "$seeds"
  # The harness writes its flash file into the folder it runs in.
  scratch="$(mktemp -d)"
  options=()
  # HTTP inputs must be able to pass the 8 KiB header cap.
  max_len=8192
  case "$name" in
  exec | console | telnet) options+=(-dict="$PWD/fuzz/js.dict") ;;
  httpserver | httpclient) options+=(-dict="$PWD/fuzz/http.dict") max_len=16384 ;;
  url) options+=(-dict="$PWD/fuzz/http.dict") ;;
  esac
  echo "== fuzz_$name for ${seconds}s"
  # -timeout: an input the interpreter cannot interrupt within its budget hangs;
  # the outer timeout also ends a harness stuck where libFuzzer's alarm is not seen.
  if (cd "$scratch" && timeout -k 10 $((seconds + 120)) "${isolate[@]}" "$out/fuzz_$name" \
      -max_total_time="$seconds" -timeout=25 \
      -rss_limit_mb=2560 -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$out/artifacts/$name-" \
      "${options[@]}" "$work" "$seeds" 2>"$log"); then
    grep -E 'DONE|^stat::(number_of_executed_units|peak_rss_mb)' "$log" | tr '\n' ' '
    echo
  else
    failed+=("$name")
    grep -E 'ERROR|SUMMARY|Test unit written|blocks still allocated|#[0-9]+ +(DONE|NEW|REDUCE)' "$log" | tail -20 || true
  fi
  rm -rf "$scratch"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz findings in: ${failed[*]} (logs in build-fuzz/, inputs in build-fuzz/artifacts/)"
fi
echo "fuzz: $(( ${#harnesses[@]} - ${#failed[@]} )) passed, ${#failed[@]} failed"
[ "${#failed[@]}" -eq 0 ]
