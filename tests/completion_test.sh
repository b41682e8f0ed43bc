#!/usr/bin/env bash
# The bash completion at $1, as bash loads it: registered for cropname, and what it offers for
# the mask and for the words after it, as bash would ask it while a line is typed.
set -euo pipefail
source "$1"

registered=$(complete -p cropname)
test "$registered" = "complete -F _cropname cropname" ||
  { echo "completion: registered as: $registered"; exit 1; }

# Completes the line typed so far ($1) in directory $2; prints the answers, one a line.
offered() {
  local typed=$1
  COMP_LINE=$typed
  COMP_POINT=${#typed}
  # Split as bash splits for completion: blanks, and ':' as a word of its own.
  local spaced=${typed//:/ : }
  read -ra COMP_WORDS <<<"$spaced"
  [[ $typed == *[[:blank:]] || $typed == *: ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  (cd "$2" && _cropname cropname "${COMP_WORDS[COMP_CWORD]}" &&
    if ((${#COMPREPLY[@]} > 0)); then printf '%s\n' "${COMPREPLY[@]}"; fi)
}

expect() {
  local got
  got=$(offered "$1" "$dir" | sort | tr '\n' ' ')
  test "$got" = "$2" || { echo "completion: '$1' offered '$got', not '$2'"; exit 1; }
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/ab1.txt" "$dir/ab2.txt" "$dir/notes" "$dir/IMG_[0-9]a.jpg" "$dir/a*b?\\c"
mkdir "$dir/d[1]" && touch "$dir/d[1]/x[2]"

expect "cropname ab" "ab1.txt ab2.txt "
expect "cropname n" "notes "
# A name is offered as a mask that takes just that file; a directory part stays a plain path.
expect "cropname I" "IMG_\\[0-9]a.jpg "
expect "cropname a*" "a\\*b\\?\\\\c "
expect "cropname d" "d[1] "
expect "cropname d[1]/" "d[1]/x\\[2] "
expect "cropname --" "--help --undo --version "
expect "cropname --u" "--undo "
expect "cropname --undo " "/L /S "
expect "cropname --undo /L " "/S "
expect "cropname --undo /S " "/L "
expect "cropname --undo /L /S " ""
expect "cropname --v" "--version "
expect "cropname 'ab*' " "/C: /F: /L /S "
expect "cropname 'ab*' /" "/C: /F: /L /S "
expect "cropname 'ab*' /F" "/F: "
# After bash's split at ':' the answer replaces only what follows it.
expect "cropname 'ab*' /F:" ""
expect "cropname 'ab*' /C:x /L /" "/C: /F: /L /S "
expect "cropname 'ab*' /F:2 /" "/C: /F: /L /S "
expect "cropname 'ab*' x" ""
echo "completion: the options, the undo and the mask's file names are offered"
