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
# The exit statuses: every command's --help ends with the one table, and the page says the same.
# The page with roff's fonts and escaped hyphens taken out, on one line.
plain=$(sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' -e '/^\.[A-Z][A-Z]*$/d' -e 's/^\.[A-Z][A-Z]* //' "$page" | tr '\n' ' ')
reference=$("$tool" --help | sed -n '/^exit status:/,$p')
for command in encode decode info verify settings; do
  if [ "$("$tool" $command --help | sed -n '/^exit status:/,$p')" != "$reference" ]; then
    missing="$missing $command:exit-status-table"
  fi
done
# Each status with its words, continuation lines joined.
statuses=$(printf '%s\n' "$reference" | sed 1d | awk '
  /^  [0-9]/ { if (line != "") print line; line = $0; next }
  { sub(/^ +/, ""); line = line " " $0 }
  END { if (line != "") print line }')
printf '%s\n' "$statuses" | while read -r code words; do
  case "$plain" in
    *"$code $words"*) ;;
    *) echo "not in $page: exit status $code: $words"; exit 1 ;;
  esac
done || missing="$missing exit-status"
if [ -n "$missing" ]; then
  echo "not in $page:$missing"
  exit 1
fi
echo "1 passed, 0 failed: every option of the help texts is in the manual page"
