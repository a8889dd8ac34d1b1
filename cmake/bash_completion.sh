#!/usr/bin/env bash
# Writes a bash completion file for a program from its --help, that is from
# the option table its command-line library prints: every option, and file
# or folder names after the options that take them (value names FILE, DIR,
# PATH; FILE.bmp and the like) and for the positional arguments.
#
#   bash_completion.sh PROGRAM NAME OUT
set -euo pipefail
program=$1 name=$2 out=$3
help=$("$program" --help)

options=() files=() dirs=() values=()
section=
positional_files=0
while IFS= read -r line; do
  case $line in
    Positionals:) section=positionals; continue ;;
    Options:) section=options; continue ;;
    "") [ "$section" = options ] && section=; continue ;;
  esac
  # An entry starts with two blanks and a name; its description may follow
  # on the next line, further indented.
  [[ $line =~ ^\ \ ([^ ].*)$ ]] || continue
  entry=${BASH_REMATCH[1]}
  if [ "$section" = positionals ]; then
    positional_files=1
    continue
  fi
  [ "$section" = options ] || continue
  # The label ends where the padding before the description starts.
  read -r names value _ <<<"${entry%%  *}"
  [[ $names == -* ]] || continue
  IFS=, read -ra forms <<<"$names"
  options+=("${forms[@]}")
  # "Excludes:", "Needs:" are notes of the library, no value names.
  [[ $value == *: ]] && value=
  value=${value%%:*}
  case $value in
    FILE* | SCRIPT*) files+=("${forms[@]}") ;;
    DIR* | PATH*) dirs+=("${forms[@]}") ;;
    [A-Z]*) values+=("${forms[@]}") ;;
  esac
done <<<"$help"

fn=_${name//-/_}
join() { local IFS='|'; echo "$*"; }
{
  echo "# bash completion for $name, generated from its --help at build time."
  echo "$fn() {"
  echo '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}'
  echo '  case $prev in'
  [ ${#files[@]} -gt 0 ] && echo "    $(join "${files[@]}")) COMPREPLY=(\$(compgen -f -- \"\$cur\")); return ;;"
  [ ${#dirs[@]} -gt 0 ] && echo "    $(join "${dirs[@]}")) COMPREPLY=(\$(compgen -d -- \"\$cur\")); return ;;"
  [ ${#values[@]} -gt 0 ] && echo "    $(join "${values[@]}")) COMPREPLY=(); return ;;"
  echo '  esac'
  echo '  if [[ $cur == -* ]]; then'
  echo "    COMPREPLY=(\$(compgen -W \"${options[*]}\" -- \"\$cur\"))"
  echo '    return'
  echo '  fi'
  if [ "$positional_files" = 1 ]; then
    echo '  COMPREPLY=($(compgen -f -- "$cur"))'
  else
    echo '  COMPREPLY=()'
  fi
  echo '}'
  echo "complete -o filenames -F $fn $name"
} >"$out"
