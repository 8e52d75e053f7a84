#!/bin/sh
# Compiles one source for syntax only, with the include path of a layer, and
# checks the outcome: with a header name, the source must fail because that
# header is out of the layer's reach; with "-", it must compile.
#   check_layer.sh COMPILER SOURCE UNREACHABLE-HEADER|- INCLUDE-FLAGS...
compiler=$1 source=$2 unreachable=$3
shift 3
out=$("$compiler" -std=c++17 -fsyntax-only "$@" "$source" 2>&1)
rc=$?
if [ "$unreachable" = - ]; then
  [ "$rc" -eq 0 ] && exit 0
  printf 'expected %s to compile:\n%s\n' "$source" "$out"
  exit 1
fi
# GCC says "HEADER: No such file", clang "'HEADER' file not found".
if [ "$rc" -ne 0 ] && printf '%s\n' "$out" |
    grep -qF -e "$unreachable: No such file" -e "'$unreachable' file not found"; then
  exit 0
fi
printf 'expected %s to be out of reach of %s:\n%s\n' "$unreachable" "$source" "$out"
exit 1
