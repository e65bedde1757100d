#!/usr/bin/env bash
# scripts/check-includes on a copy of the source tree (check_includes_test.sh
# SOURCE_FOLDER): it passes on the tree as it stands, and fails, naming the
# include, once a folder includes one that comes after it in the building
# order; test sources are let through to the tools only.
set -euo pipefail
source=${1:?the source folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/scripts"
cp "$source/CMakeLists.txt" "$work/"
cp "$source/scripts/check-includes" "$work/scripts/"
# The top folders of the building order.
for top in $(sed -n '/^foreach(dir/,/)/p' "$source/CMakeLists.txt" | grep -v '(' |
             sed -n 's|^ *\([a-z_]*\).*|\1|p' | sort -u); do
  cp -r "$source/$top" "$work/"
done

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

if ! out=$("$work/scripts/check-includes" --graph); then
  fail "the tree as it stands is refused: $out"
fi
# The start-up wires the engines and the wizard: it comes after both.
grep -q '^setup/startup -> .*setup/engines/.*setup/wizard/' <<<"$out" ||
  fail "no edge from setup/startup to setup/engines and setup/wizard in: $out"

# Includes against the order, planted at once; each must be named.
planted=(
  "setup/variables/value_text.cpp setup/interpreter/interpreter.h"
  "setup/interpreter/interpreter.cpp setup/statements/run_end_statements.h"
  "setup/engines/system/taskbar.h setup/wizard/pages/dialog_runtime.h"
  "setup/wizard/pages/page_rules.h setup/startup/setup_startup.h"
  "platform/text/codepage.h setup/variables/value_text.h"
  # A test source may use a tool, but no other later folder.
  "setup/variables/value_text_test.cpp setup/statements/built_statements.h"
)
for pair in "${planted[@]}"; do
  read -r file header <<<"$pair"
  printf '#include "%s"\n' "$header" >>"$work/$file"
done
if out=$("$work/scripts/check-includes"); then
  fail "planted upward includes passed"
fi
for pair in "${planted[@]}"; do
  read -r file header <<<"$pair"
  grep -q "check-includes: $file includes $header (" <<<"$out" || fail "$file including $header not named"
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
echo "check-includes: passes on the tree, refuses every planted upward include"
