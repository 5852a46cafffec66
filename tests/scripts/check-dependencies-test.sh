#!/usr/bin/env bash
# Shows that scripts/check-dependencies passes on the repository and on includes that point down, and fails, naming
# the file, on each kind of include that points up. Usage: check-dependencies-test.sh REPOSITORY
set -uo pipefail
repo=$1
check="$repo/scripts/check-dependencies"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
expect() { # expect pass|fail DESCRIPTION
  local want=$1 what=$2 output
  if output=$("$check" "$tree" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $what: the check gave $got, expected $want"; echo "$output"; failures=$((failures + 1))
  elif [ "$want" = fail ] && ! grep -q "$3" <<<"$output"; then
    echo "FAILED: $what: the message does not name $3"; echo "$output"; failures=$((failures + 1))
  fi
}

"$check" "$repo" || { echo "FAILED: the repository itself does not pass"; failures=$((failures + 1)); }

mkdir -p "$tree/platform/foundation" "$tree/CRKit/data" "$tree/extension"
printf '#include "platform/foundation/runtime/Object.h"\n#include <vector>\n' >"$tree/platform/foundation/Good.h"
printf '#include "platform/foundation/runtime/Object.h"\n#include "CRKit/data/CRPath.h"\n' >"$tree/extension/Good.cpp"
printf '#include "platform/dispatch/DispatchQueue.h"\n// mentions "extension/x.h" in a comment only\n' \
  >"$tree/CRKit/data/Good.cpp"
expect pass "includes that point down"

printf '#include "CRKit/diagnostics/CRLogger.h"\n' >"$tree/platform/foundation/Bad.cpp"
expect fail "a platform file including a kit header" "platform/foundation/Bad.cpp:1"
rm "$tree/platform/foundation/Bad.cpp"

printf '#pragma once\n  #  include <extension/KIVNotificationView.h>\n' >"$tree/platform/foundation/Bad.h"
expect fail "a platform file including an extension header" "platform/foundation/Bad.h:2"
rm "$tree/platform/foundation/Bad.h"

printf '#include "../extension/KIVNotificationModel.h"\n' >"$tree/CRKit/data/Bad.cpp"
expect fail "a kit file including an extension header" "CRKit/data/Bad.cpp:1"

exit $((failures > 0))
