#!/bin/sh
# Checks which shared libraries an ELF file asks the loader for at its start:
#   check_needed.sh FILE LIBRARY yes|no
# yes: FILE must name a library whose name begins with LIBRARY; no: none.
file=$1 library=$2 wanted=$3
needed=$(readelf -d "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
[ -n "$needed" ] || { echo "no dynamic section in $file"; exit 1; }
if printf '%s\n' "$needed" | grep -q "^$library"; then found=yes; else found=no; fi
[ "$found" = "$wanted" ] && exit 0
printf '%s: %s among the libraries it needs is %s, expected %s:\n%s\n' \
  "$file" "$library" "$found" "$wanted" "$needed"
exit 1
