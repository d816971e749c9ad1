#!/usr/bin/env bash
# The C and C++ sources as .clang-format has them: lists every file that
# clang-format would change, with the first lines of the change, and fails
# when there is one. Run `clang-format -i FILE...` to mend them.
# Usage: format_check.sh SOURCE_DIR
set -euo pipefail
source_dir=${1:?source dir}
cd "$source_dir"
[ -f .clang-format ] || { echo "no .clang-format in $source_dir"; exit 1; }
mapfile -d '' files < <(find src tests bench fuzz \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -type f -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "no sources found under $source_dir"; exit 1; }
unformatted=0
for file in "${files[@]}"; do
  if ! clang-format --style=file "$file" | cmp -s - "$file"; then
    echo "not formatted: $file"
    clang-format --style=file "$file" | diff -u "$file" - | sed -n '3,12p'
    unformatted=$((unformatted + 1))
  fi
done
echo "$unformatted of ${#files[@]} files not formatted"
[ "$unformatted" -eq 0 ]
