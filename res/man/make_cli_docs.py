#!/usr/bin/env python3
"""Writes the manual page and the bash completion of stonehaven-text from the
tool's own help, so that neither can name a command or option the tool does not
have, nor miss one it has.

    make_cli_docs.py TOOL TEMPLATE MANUAL COMPLETION VERSION DATE

TOOL is the built program; it is run with --help, and each command (and each
command of a command, as for patch) with --help. TEMPLATE is the manual page's
hand-written text, in which @SYNOPSIS@ and @COMMANDS@ stand for the generated
parts and @VERSION@ and @DATE@ for the release. Anything in the help this
script does not understand stops it with a message: an unknown layout, or an
option whose value it cannot tell a file from other text.
"""

import os
import re
import subprocess
import sys

PROGRAM = "stonehaven-text"
# Where the help puts a description when the name and its details are shorter.
DESCRIPTION_COLUMN = 30

# Options whose value the help calls TEXT: file names (completed as files) or
# other text, with the placeholder the manual page shows for it. A new option of
# that kind must be added here.
TEXT_VALUES = {
    "--output": ("file", "FILE"),
    "--text-file": ("file", "FILE"),
    "--compress-with": ("file", "ROM"),
    "--text": ("text", "TEXT"),
    "--find": ("text", "TEXT"),
    "--address": ("text", "HEX"),
    "--sprite": ("text", "N"),
    "--movement": ("text", "N"),
    "--layout": ("text", "WIDTH:LINES"),
    "--insert-width": ("text", "NAME=N"),
    "--language": ("text", "LL"),
    "--original": ("file", "CLEAN"),
    "--patch": ("file", "PATCH"),
    "--table": ("file", "FILE"),
}
# The positional arguments: files or text.
POSITIONALS = {"ROM": "file", "PATH": "file", "IMAGES": "file", "ORIGINAL": "file", "EDITED": "file", "FILE": "file", "FILE.po": "file",
               "CLEAN": "file", "TEXT": "text"}


def fail(message):
    sys.exit("make_cli_docs.py: " + message)


class Entry:
    """One positional or option of a command."""

    def __init__(self, heading, description):
        self.description = description
        words = heading.split()
        self.names = words[0].split(",")
        self.long_name = next((n for n in self.names if n.startswith("--")), self.names[0])
        self.required = "REQUIRED" in words
        self.excludes = []
        self.repeatable = False  # "..." after the value: the option may be given again
        self.value = None      # None for a flag: the value's placeholder
        self.choices = []
        self.kind = "flag"     # flag, file, text or choice
        rest = words[1:]
        if rest and re.fullmatch(r"[A-Z]+(:.*)?", rest[0]) and rest[0] != "REQUIRED" \
                and not rest[0].startswith("Excludes:"):
            self.set_type(rest.pop(0))
        i = 0
        while i < len(rest):
            word = rest[i]
            if word == "REQUIRED":
                i += 1
            elif word == "...":
                self.repeatable = True
                i += 1
            elif word in ("Excludes:", "Needs:"):
                i += 1
                while i < len(rest) and rest[i].startswith("-"):
                    if word == "Excludes:":
                        self.excludes.append(rest[i])
                    i += 1
            else:
                fail("cannot read the option heading '%s'" % heading)

    def set_type(self, type_name):
        base, _, check = type_name.partition(":")
        match = re.fullmatch(r"\{(.*)\}", check)
        if match:
            self.kind, self.choices = "choice", match.group(1).split(",")
            self.value = "|".join(self.choices)
        elif base == "INT":
            self.kind, self.value = "text", "N"
        elif base == "TEXT" and self.long_name in TEXT_VALUES:
            self.kind, self.value = TEXT_VALUES[self.long_name]
        else:
            fail("the option %s takes %s: say in TEXT_VALUES whether it is a file" % (self.long_name, type_name))


class Command:
    def __init__(self, words, description):
        self.words = words          # ["patch", "create"]
        self.description = description
        self.usage = ""
        self.positionals = []
        self.options = []
        self.commands = []          # the commands under this one, as for patch


def run_help(tool, words):
    result = subprocess.run([tool] + words + ["--help"], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        fail("'%s --help' ended with status %d: %s" % (" ".join([PROGRAM] + words), result.returncode,
                                                         result.stderr.strip()))
    return result.stdout.splitlines()


def sections(lines):
    """The help's sections ("Options", "Subcommands", ...) as lists of
    (heading, description) pairs, and the usage line."""
    found, usage, current = {}, "", None
    for index, line in enumerate(lines):
        if line.startswith("Usage: "):
            usage = line[len("Usage: "):]
        elif re.fullmatch(r"[A-Z][a-z]+:", line):
            current = found.setdefault(line[:-1], [])
        elif current is not None and re.match(r"  \S", line):
            following = lines[index + 1] if index + 1 < len(lines) else ""
            if following.startswith(" " * DESCRIPTION_COLUMN):
                current.append((line.strip(), following.strip()))
            elif len(line) > DESCRIPTION_COLUMN and line[DESCRIPTION_COLUMN - 1] == " ":
                current.append((line[:DESCRIPTION_COLUMN].strip(), line[DESCRIPTION_COLUMN:].strip()))
            else:
                fail("cannot read the help line '%s'" % line)
        elif current is not None and line.strip() and not line.startswith(" " * DESCRIPTION_COLUMN):
            fail("cannot read the help line '%s'" % line)
    return found, usage


def read_command(tool, words, description):
    command = Command(words, description)
    found, usage = sections(run_help(tool, words))
    command.usage = re.sub(r"\(\d+x\)", "...", usage)
    for heading, text in found.get("Positionals", []):
        command.positionals.append(positional(heading, text))
    for heading, text in found.get("Options", []):
        entry = Entry(heading, text)
        if entry.long_name != "--help":
            command.options.append(entry)
    for name, text in found.get("Subcommands", []):
        command.commands.append(read_command(tool, words + [name], text))
    return command


def positional(heading, text):
    words = heading.split()
    if words[0] not in POSITIONALS:
        fail("the argument %s: say in POSITIONALS whether it is a file" % words[0])
    entry = Entry(words[0], text)
    entry.kind = POSITIONALS[words[0]]
    entry.required = "REQUIRED" in words
    return entry


# --------------------------------------------------------------------------
# The manual page


def roff(text):
    """Text for a roff line: backslashes, minus signs and a leading dot escaped."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def usage_parts(command):
    """The command's words and the arguments its usage line names after them
    ("stonehaven-text patch create [OPTIONS] IMAGES..." gives "patch create" and
    ["IMAGES..."])."""
    usage = command.usage.split()
    return " ".join(usage[1:1 + len(command.words)]), [w for w in usage[1 + len(command.words):]
                                                        if w != "[OPTIONS]"]


def usage_line(command):
    words, arguments = usage_parts(command)
    line = "\\fB%s %s\\fR" % (PROGRAM, roff(words))
    if command.options:
        line += " [\\fIoptions\\fR]"
    return line + "".join(" \\fI%s\\fR" % roff(a) for a in arguments)


def synopsis(command):
    if command.commands:
        return [line for sub in command.commands for line in synopsis(sub)]
    return [usage_line(command)]


def option_heading(entry):
    names = ", ".join("\\fB%s\\fR" % roff(n) for n in entry.names)
    if entry.value:
        names += " \\fI%s\\fR" % roff(entry.value)
    return names


def command_text(command):
    out = []
    if command.commands:
        out.append(".SS %s" % roff(" ".join(command.words)))
        out.append(roff(command.description) + ".")
        for sub in command.commands:
            out.extend(command_text(sub))
        return out
    out.append(".SS %s" % roff(" ".join(command.words)))
    out.append(usage_line(command))
    out.append(".br")
    out.append(roff(command.description) + ".")
    for entry in command.positionals + command.options:
        out.append(".TP")
        out.append(option_heading(entry) if entry in command.options else "\\fI%s\\fR" % roff(entry.names[0]))
        notes = []
        if entry.required and entry in command.options:
            notes.append("Required.")
        if entry.excludes:
            notes.append("Not with %s." % " or ".join(entry.excludes))
        if entry.repeatable:
            notes.append("May be given more than once.")
        out.append(roff(" ".join([sentence(entry.description)] + notes)))
    return out


def sentence(text):
    return text if text.endswith(".") else text + "."


# --------------------------------------------------------------------------
# The bash completion


def completion(root):
    """A completion function that knows every command, its options and which of
    them take a file, a choice or other text."""
    cases = []

    def add(command):
        key = " ".join(command.words)
        if command.commands:
            names = " ".join(sub.words[-1] for sub in command.commands)
            cases.append("        '%s') words='%s --help' ;;" % (key, names))
            for sub in command.commands:
                add(sub)
            return
        options = " ".join(o.long_name for o in command.options) + " --help"
        values = []
        for option in command.options:
            if option.kind == "choice":
                values.append("%s) COMPREPLY=($(compgen -W '%s' -- \"$cur\")); return ;;"
                              % (option.long_name, " ".join(option.choices)))
            elif option.kind == "file":
                values.append("%s) _stonehaven_text_files; return ;;" % option.long_name)
            elif option.kind == "text":
                values.append("%s) return ;;" % option.long_name)
        files = any(p.kind == "file" for p in command.positionals)
        text = "        '%s')\n" % key
        if values:
            text += "            case $prev in\n%s            esac\n" % "".join(
                "                %s\n" % v for v in values)
        cases.append(text + "            words='%s' positional=%s ;;" % (options, "files" if files else "text"))

    for command in root.commands:
        add(command)
    names = " ".join(command.words[0] for command in root.commands)
    parents = " ".join(command.words[0] for command in root.commands if command.commands)
    return COMPLETION % {"commands": names, "parents": parents, "cases": "\n".join(cases)}


COMPLETION = r"""# bash completion for stonehaven-text, written from the tool's own help by
# res/man/make_cli_docs.py: edit the tool, not this file.

_stonehaven_text_files() {
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    COMPREPLY=($(compgen -f -- "$cur"))
}

_stonehaven_text() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W '%(commands)s --help --version' -- "$cur"))
        return
    fi
    # The command: its first word, and the second for a command of commands.
    local command=${COMP_WORDS[1]} words='' positional=''
    if [[ " %(parents)s " == *" $command "* ]] && ((COMP_CWORD > 2)); then
        command+=" ${COMP_WORDS[2]}"
    fi
    case $command in
%(cases)s
        *) return ;;
    esac
    if [[ $cur == -* || -z $positional ]]; then
        COMPREPLY=($(compgen -W "$words" -- "$cur"))
    elif [[ $positional == files ]]; then
        _stonehaven_text_files
    fi
}

complete -F _stonehaven_text stonehaven-text
"""


def main():
    if len(sys.argv) != 7:
        fail("usage: make_cli_docs.py TOOL TEMPLATE MANUAL COMPLETION VERSION DATE")
    tool, template, manual, completion_file, version, date = sys.argv[1:]
    found, _ = sections(run_help(tool, []))
    root = Command([], "")
    for name, text in found.get("Subcommands", []):
        root.commands.append(read_command(tool, [name], text))
    if not root.commands:
        fail("'%s --help' lists no commands" % PROGRAM)

    with open(template, encoding="utf-8") as source:
        page = source.read()
    generated = {
        "@SYNOPSIS@": "\n.br\n".join(line for command in root.commands for line in synopsis(command)),
        "@COMMANDS@": "\n".join(line for command in root.commands for line in command_text(command)),
        "@VERSION@": version,
        "@DATE@": date,
    }
    for key, text in generated.items():
        if key not in page:
            fail("the template has no %s" % key)
        page = page.replace(key, text)
    write(manual, page)
    write(completion_file, completion(root))


def write(path, text):
    temporary = path + ".new"
    with open(temporary, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(temporary, path)


if __name__ == "__main__":
    main()
