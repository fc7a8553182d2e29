#!/usr/bin/env bash
# Checks the include graph against the layers written in ARCHITECTURE.md.
#
# Every source file (*.h, *.cc) belongs to the layer of its top folder, as the
# table below lists them. A file may include files of its own folder and of
# folders on a lower layer; an include of a folder on the same layer or above,
# or of a file in no listed folder, is an error. Tests (*_test.cc, tests/), fuzz targets,
# benchmarks and build trees stand outside the layers.
#
# Usage: scripts/check-layers.sh [ROOT]    check ROOT (default: this repository)
#        scripts/check-layers.sh --self-test
# Prints each offending file and include; exits 1 when there is any.
set -euo pipefail

# folder, layer. Layer 0 is the bottom.
LAYERS=(
  "platform 0"
  "core 1"
  "link 2"
  "protocol 3"
  "transfer 4"
  "modem 4"
  "kermit 4"
  "shell 5"
  "app 6"
  "remote 6"
)

# Sets UNIT (the top folder) and LEVEL for a path relative to the root; UNIT
# is empty when the folder is not listed.
unit_of() {
  local path=$1 entry name level
  UNIT=""
  LEVEL=""
  [[ $path == */* ]] || return 0
  for entry in "${LAYERS[@]}"; do
    read -r name level <<<"$entry"
    if [[ ${path%%/*} == "$name" ]]; then
      UNIT=$name
      LEVEL=$level
      return 0
    fi
  done
}

check_tree() {
  local root=$1 failures=0 file line_number include source_unit source_level
  while IFS= read -r file; do
    file=${file#./}
    unit_of "$file"
    if [[ -z $UNIT ]]; then
      echo "$file: in no layer (add its folder to scripts/check-layers.sh and ARCHITECTURE.md)"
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

# Runs the check on small trees: a clean one passes; upward and sideways
# includes fail and are named.
self_test() {
  local dir status=0 output
  dir=$(mktemp -d)
  trap 'rm -rf "$dir"' RETURN
  mkdir -p "$dir/platform" "$dir/core" "$dir/link" "$dir/protocol" "$dir/transfer" "$dir/modem" \
    "$dir/shell" "$dir/tests"
  echo '#include <string>' >"$dir/platform/platform.h"
  echo '#include "platform/platform.h"' >"$dir/core/state.h"
  echo '#include "core/state.h"' >"$dir/link/link.h"
  echo '#include "link/link.h"' >"$dir/protocol/line.h"
  printf '#include "protocol/line.h"\n#include "core/text.h"\n' >"$dir/transfer/send.cc"
  echo '#include "protocol/line.h"' >"$dir/modem/zmodem.cc"
  echo '#include "platform/platform.h"' >"$dir/core/text.h"
  printf '#include "transfer/send.h"\n#include "modem/zmodem.h"\n' >"$dir/shell/command_loop.cc"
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
    echo "self-test: an include from transfer/ up to shell/ was not named:"
    echo "$output"
    status=1
  fi

  printf '#include "protocol/line.h"\n#include "core/text.h"\n' >"$dir/transfer/send.cc"
  echo '#include "modem/zmodem.h"' >>"$dir/protocol/line.h"
  if output=$(check_tree "$dir") || [[ $output != *'protocol/line.h:2: includes "modem/zmodem.h"'* ]]; then
    echo "self-test: an include from the shared floor protocol/ up to modem/ was not named:"
    echo "$output"
    status=1
  fi

  echo '#include "link/link.h"' >"$dir/protocol/line.h"
  echo '#include "transfer/send.h"' >>"$dir/modem/zmodem.cc"
  if output=$(check_tree "$dir") || [[ $output != *'modem/zmodem.cc:2: includes "transfer/send.h"'* ]] ||
    [[ $output == *transfer/send.cc* ]]; then
    echo "self-test: an include between the neighbours modem/ and transfer/ was not named alone:"
    echo "$output"
    status=1
  fi

  echo '#include "protocol/line.h"' >"$dir/modem/zmodem.cc"
  mkdir -p "$dir/app" "$dir/remote"
  echo '#include "shell/command_loop.h"' >"$dir/app/main.cc"
  echo '#include "app/main.h"' >"$dir/remote/term.cc"
  if output=$(check_tree "$dir") || [[ $output != *'remote/term.cc:1: includes "app/main.h"'* ]] ||
    [[ $output == *app/main.cc* ]]; then
    echo "self-test: a sideways include was not named alone:"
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
