#!/bin/sh
# The manual page keeps up with the help texts: every option a command's --help names is in
# vintrels.1 too.
#   man_page_test.sh VINTRELS vintrels.1
set -eu
tool=$1
page=$2
missing=""
for command in "" encode decode info verify settings; do
  # shellcheck disable=SC2086
  options=$("$tool" $command --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u)
  for option in $options; do
    # roff writes a hyphen as \-.
    escaped=$(printf '%s' "$option" | sed 's/-/\\\\-/g')
    if ! grep -q -- "$escaped" "$page"; then
      missing="$missing ${command:-vintrels}:$option"
    fi
  done
done
if [ -n "$missing" ]; then
  echo "not in $page:$missing"
  exit 1
fi
echo "1 passed, 0 failed: every option of the help texts is in the manual page"
