#!/bin/bash
# The bash completion of the tool offers its commands, each command's options and the values
# of the options that take a fixed set.
#   completion_test.sh vintrels.bash-completion
set -eu
# shellcheck disable=SC1090
source "$1"

complete_line() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _vintrels
  echo "${COMPREPLY[*]}"
}

failures=0
expect() {
  local want=$1
  shift
  local got
  got=$(complete_line "$@")
  if [[ " $got " != *" $want "* ]]; then
    echo "completing '$*' gave '$got', without '$want'"
    failures=$((failures + 1))
  fi
}

expect encode vintrels en
expect settings vintrels s
expect --no-audio vintrels encode --no
expect --frames vintrels decode --fr
expect threads vintrels settings thr
expect portable vintrels settings kernels p
expect --yuy2-method vintrels encode --yuy
expect median vintrels encode --yuy2-method me
expect gradient-decorr vintrels verify --rgb-method grad
expect --field-threshold vintrels decode --field
expect bgra vintrels decode --raw bg
expect rgbmethod vintrels settings rgb
expect on vintrels settings log o
expect trained vintrels encode --tables tr
expect builtin vintrels settings tables b
expect --progress vintrels decode --prog
expect json vintrels encode --progress j
expect --verbose vintrels verify --verb
expect --json vintrels info --js
if [[ -n $(complete_line vintrels info --ov) ]]; then
  echo "info has no --overwrite"
  failures=$((failures + 1))
fi
if ((failures > 0)); then exit 1; fi
echo "1 passed, 0 failed: the completion offers commands, options and their values"
