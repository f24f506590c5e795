#!/usr/bin/env bash
# The manual page and the bash completion of stonehaven-text against the tool
# itself: every command and option its help lists is completed and documented,
# the completion offers nothing else, the listing names and the other choices
# complete after their option, and file arguments complete as files.
# Run as: cli_docs_test.sh TOOL MANUAL COMPLETION (the manual page's roff source)
set -uo pipefail
tool=$(realpath "$1") manual=$(realpath "$2") completion=$(realpath "$3")
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The first words of a section's entries in the help of a command: the
# commands of "Subcommands:", the option names of "Options:" (-h,--help gives
# --help) or the headings with their value types.
entries() { # section command words...
  local section=$1
  shift
  "$tool" "$@" --help | awk -v section="${section}:" '
    $0 == section { on = 1; next }
    /^[A-Z][a-z]+:$/ { on = 0 }
    on && /^  [^ ]/ { print $1 }' | sed 's/^-h,//'
}
option_types() { # command words...: "--listing TEXT:{pointer,raw,expanded}" lines
  "$tool" "$@" --help | awk '/^Options:$/ { on = 1; next } /^[A-Z][a-z]+:$/ { on = 0 }
    on && /^  --/ { print $1, $2 }'
}

# What the completion offers for the words typed so far (the last one is the
# word being completed), one per line, sorted.
offered() {
  (
    # shellcheck source=/dev/null
    source "$completion"
    COMP_WORDS=(stonehaven-text "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _stonehaven_text
    printf '%s\n' "${COMPREPLY[@]}"
  ) | sed '/^$/d' | sort
}
same() { # what, expected lines, offered lines
  if [[ $2 != "$3" ]]; then
    fail "$1: expected [$(echo $2)], offered [$(echo $3)]"
  fi
}

# The manual page's section of one command: from its .SS line to the next
# heading, with roff's minus signs as plain hyphens.
manual_section() { # command words
  sed 's/\\-/-/g' "$manual" | awk -v heading=".SS $*" '
    $0 == heading { on = 1; next }
    /^\.S[SH] / { on = 0 }
    on { print }'
}

commands=$(entries Subcommands)
[[ -n $commands ]] || fail "the tool's help lists no commands"
same "the commands" "$(printf '%s\n' $commands --help --version | sort)" "$(offered "")"

checked=0
check_command() { # command words
  local subcommands options
  subcommands=$(entries Subcommands "$@")
  options=$(entries Options "$@")
  if ! manual_section "$@" | grep -q .; then
    fail "the manual page has no section for '$*'"
  fi
  if [[ -n $subcommands ]]; then
    same "the commands of '$*'" "$(printf '%s\n' $subcommands --help | sort)" "$(offered "$@" "")"
    for sub in $subcommands; do check_command "$@" "$sub"; done
    return
  fi
  checked=$((checked + 1))
  same "the options of '$*'" "$(printf '%s\n' $options | sort)" "$(offered "$@" --)"
  for option in $options; do
    [[ $option == --help ]] && continue
    if ! manual_section "$@" | grep -qF "\\fB${option}\\fR"; then
      fail "the manual page's section of '$*' does not name $option"
    fi
  done
  # Choices complete after their option; other values are left to the user.
  while read -r option type; do
    if [[ $type =~ \{(.*)\} ]]; then
      same "the values of '$*' $option" "$(tr ',' '\n' <<<"${BASH_REMATCH[1]}" | sort)" \
        "$(offered "$@" x.smc "$option" "")"
    fi
  done < <(option_types "$@")
}
for command in $commands; do check_command "$command"; done
((checked > 0)) || fail "no command was checked"

# File arguments complete as files: the image, and the file of --output.
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
touch "$folder/image.smc"
cd "$folder" || exit 1
same "the image of list" "image.smc" "$(offered list ima)"
same "the file of dump --output" "image.smc" "$(offered dump x.smc --output ima)"
same "the listing names" "$(printf '%s\n' expanded pointer raw)" "$(offered show x.smc --listing "")"
same "a line number" "" "$(offered show x.smc --line "")"

if ((failures)); then
  echo "${failures} failed"
  exit 1
fi
echo "the completion and the manual page know the ${checked} commands of the tool and their options"
