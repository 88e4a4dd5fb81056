#!/usr/bin/env bash
# A built module exports exactly its entry points: the defined dynamic symbols
# of the shared object must be the expected list, no more and no fewer.
#   exports-test.sh MODULE SYMBOL...
set -eu
module=$1
shift
actual=$(nm -D --defined-only "$module" | awk '{print $NF}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
    echo "FAILED: $module exports"
    diff <(echo "$expected") <(echo "$actual") || true
    exit 1
fi
echo "$module exports exactly: $*"
