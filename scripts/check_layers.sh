#!/usr/bin/env bash
# Checks the include graph against the layers written in ARCHITECTURE.md.
#
# Every source file (*.h, *.cc) belongs to one unit, found by the longest path
# prefix in the table below. A file may include files of its own unit and of
# units on a lower layer; an include of a unit on the same layer or above, or
# of a file in no unit, is an error. Tests (*_test.cc, tests/), fuzz targets,
# benchmarks and build trees stand outside the layers.
#
# Usage: scripts/check_layers.sh [ROOT]    check ROOT (default: this repository)
#        scripts/check_layers.sh --self-test
# Prints each offending file and include; exits 1 when there is any.
set -euo pipefail

# unit, layer, path prefix. Layer 0 is the bottom.
LAYERS=(
  "platform 0 platform/"
  "core 1 core/"
  "link 2 link/"
  "shell-rules 3 shell/command_rules."
  "shell-commands 4 shell/"
  "transfer 4 transfer/"
  "shell-table 5 shell/command_loop."
  "app 6 app/"
  "remote 6 remote/"
)

# Sets UNIT and LEVEL for a path relative to the root; UNIT is empty when no
# prefix matches.
unit_of() {
  local path=$1 best_length=0 entry name level prefix
  UNIT=""
  LEVEL=""
  for entry in "${LAYERS[@]}"; do
    read -r name level prefix <<<"$entry"
    if [[ $path == "$prefix"* && ${#prefix} -gt $best_length ]]; then
      UNIT=$name
      LEVEL=$level
      best_length=${#prefix}
    fi
  done
}

check_tree() {
  local root=$1 failures=0 file line_number include source_unit source_level
  while IFS= read -r file; do
    file=${file#./}
    unit_of "$file"
    if [[ -z $UNIT ]]; then
      echo "$file: in no layer (add its folder to scripts/check_layers.sh and ARCHITECTURE.md)"
      failures=$((failures + 1))
      continue
    fi
    source_unit=$UNIT
    source_level=$LEVEL
    while IFS=: read -r line_number include; do
      include=${include#*\"}
      include=${include%%\"*}
      unit_of "$include"
      if [[ -z $UNIT ]]; then
        echo "$file:$line_number: includes \"$include\", which is in no layer"
      elif [[ $UNIT == "$source_unit" ]] || ((LEVEL < source_level)); then
        continue
      else
        echo "$file:$line_number: includes \"$include\": $source_unit (layer $source_level)" \
          "may not include $UNIT (layer $LEVEL)"
      fi
      failures=$((failures + 1))
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$root/$file" || true)
  done < <(cd "$root" && find . \( -path ./tests -o -path ./fuzz -o -path ./bench -o -path './build*' \
    -o -path './.*' \) -prune -o -type f \( -name '*.h' -o -name '*.cc' \) \
    ! -name '*_test.cc' -print | sort)
  if ((failures > 0)); then
    echo "layer check: $failures include(s) against the layers (see ARCHITECTURE.md)"
    return 1
  fi
  echo "layer check: every include points down"
}

# Runs the check on small trees: a clean one passes, an upward and a sideways
# include fail and are named.
self_test() {
  local dir status=0 output
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  mkdir -p "$dir/platform" "$dir/core" "$dir/link" "$dir/shell" "$dir/transfer" "$dir/tests"
  echo '#include <string>' >"$dir/platform/platform.h"
  echo '#include "platform/platform.h"' >"$dir/core/state.h"
  echo '#include "core/state.h"' >"$dir/link/link.h"
  printf '#include "link/link.h"\n#include "shell/command_rules.h"\n' >"$dir/transfer/send.cc"
  echo '#include "core/state.h"' >"$dir/shell/command_rules.h"
  echo '#include "transfer/send.h"' >"$dir/shell/command_loop.cc"
  echo '#include "app/anything.h"' >"$dir/core/state_test.cc"
  echo '#include "app/anything.h"' >"$dir/tests/fixture.h"

  if ! output=$(check_tree "$dir"); then
    echo "self-test: a clean tree failed:"
    echo "$output"
    status=1
  fi

  echo '#include "link/link.h"' >>"$dir/core/state.h"
  if output=$(check_tree "$dir") || [[ $output != *'core/state.h:2: includes "link/link.h"'* ]]; then
    echo "self-test: an upward include was not named:"
    echo "$output"
    status=1
  fi

  echo '#include "platform/platform.h"' >"$dir/core/state.h"
  echo '#include "shell/listings.h"' >>"$dir/transfer/send.cc"
  if output=$(check_tree "$dir") || [[ $output != *'transfer/send.cc:3: includes "shell/listings.h"'* ]]; then
    echo "self-test: a sideways include was not named:"
    echo "$output"
    status=1
  fi

  ((status == 0)) && echo "self-test: passed"
  return $status
}

if [[ ${1:-} == --self-test ]]; then
  self_test
else
  check_tree "${1:-$(cd "$(dirname "$0")/.." && pwd)}"
fi
