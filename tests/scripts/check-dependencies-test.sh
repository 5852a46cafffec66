#!/usr/bin/env bash
# Shows that scripts/check-dependencies passes on the repository and on includes that the layering table allows, and
# fails, naming the file and line, on includes that it does not allow (upwards between the libraries, upwards between
# the rooms of one library, across CRKit's subsystems against their order), on a source file outside every row, and
# on a table that allows a cycle. Usage: check-dependencies-test.sh REPOSITORY
set -uo pipefail
repo=$1
check="$repo/scripts/check-dependencies"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failures=0
expect() { # expect pass|fail DESCRIPTION [TEXT THE MESSAGE NAMES] [-- CHECK ARGUMENTS...]
  local want=$1 what=$2 text=${3:-} output
  shift 3 2>/dev/null || shift $#
  [ "${1:-}" = -- ] && shift
  if output=$("$check" "$@" "$tree" 2>&1); then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $what: the check gave $got, expected $want"; echo "$output"; failures=$((failures + 1))
  elif [ "$want" = fail ] && ! grep -qF "$text" <<<"$output"; then
    echo "FAILED: $what: the message does not name $text"; echo "$output"; failures=$((failures + 1))
  fi
}
plant() { # plant FILE LINE...: writes the lines into FILE under the tree
  mkdir -p "$(dirname "$tree/$1")"
  local file=$1
  shift
  printf '%s\n' "$@" >"$tree/$file"
}

"$check" "$repo" || { echo "FAILED: the repository itself does not pass"; failures=$((failures + 1)); }

plant platform/foundation/text/Good.h '#include "platform/foundation/runtime/Object.h"' '#include <vector>'
plant platform/foundation/time/internal/Good.h '#include "platform/foundation/locale/NSLocale.h"'
plant extension/Good.cpp '#include "platform/foundation/runtime/Object.h"' '#include "CRKit/data/CRPath.h"'
plant CRKit/data/Good.cpp '#include "platform/dispatch/DispatchQueue.h"' '// mentions "extension/x.h" in a comment only'
plant CRKit/diagnostics/launches/Good.cpp '#include "CRKit/errors/CRValueObject.h"' '#include "CRKit/device/NSDate+CRKit.h"'
expect pass "includes that the table allows"

# bad FILE LINE DESCRIPTION: planting LINE alone in FILE must fail the check, naming FILE:1.
bad() {
  plant "$1" "$2"
  expect fail "$3" "$1:1"
  rm "$tree/$1"
}
bad platform/foundation/runtime/Bad.cpp '#include "CRKit/diagnostics/logging/CRLogger.h"' "a platform file including a kit header"
bad platform/uikit/views/Bad.h '  #  include <extension/KIVNotificationView.h>' "a platform file including an extension header"
bad CRKit/data/Bad.cpp '#include "../extension/KIVNotificationModel.h"' "a kit file including an extension header"
bad platform/foundation/runtime/Bad.h '#include "platform/foundation/bundles/NSBundle.h"' "a room including a room above it"
bad platform/foundation/time/internal/Bad.h '#include "platform/dispatch/RunLoop.h"' "the clock's room including dispatch"
bad platform/graphics/Bad.h '#include "platform/uikit/views/UIView.h"' "graphics including the view toolkit"
bad CRKit/diagnostics/launches/Bad.cpp '#include "CRKit/data/NSFileManager+CRKit.h"' "the logger's subsystem including data"
bad CRKit/errors/Bad.cpp '#include "CRKit/diagnostics/logging/CRLogger.h"' "errors including the logger's subsystem"
bad platform/foundation/runtime/Bad.cpp '#include "platform/nowhere/Thing.h"' "an include of a folder without a row"

plant platform/newfacility/Thing.cpp '#include "platform/foundation/runtime/Object.h"'
expect fail "a source file in a folder without a row" "platform/newfacility/Thing.cpp: its folder has no row"
rm -r "$tree/platform/newfacility"

sed 's|^platform/foundation/runtime:.*|platform/foundation/runtime: platform/foundation/bundles|' \
  "$repo/scripts/dependencies.txt" >"$tree/cycle.txt"
expect fail "a table that allows a cycle" "the table allows a cycle between" -- --table "$tree/cycle.txt"
expect pass "the same tree with the repository's table" "" -- --table "$repo/scripts/dependencies.txt"

exit $((failures > 0))
