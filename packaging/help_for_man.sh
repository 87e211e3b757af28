#!/bin/sh
# Stands in for a program when help2man reads it: runs the program named by
# TESSAVOX_HELP_PROGRAM with the same arguments, and brings a --help text into
# the shape help2man recognises. Our help texts keep descriptions in a fixed
# column; help2man wants two blanks after an option or argument name and will not
# take a description that starts with "-" (such as "-3 dB corner") on the same
# line. So every item (an option, or an upper-case argument name followed by two
# blanks) is put on a line of its own with its description below it, indented
# far enough for help2man to read it as that item's text. An option item is
# indented; a line of prose at the margin stays prose even when it begins with
# an option it mentions.
set -u
program=${TESSAVOX_HELP_PROGRAM:?name the program in TESSAVOX_HELP_PROGRAM}

if [ "${1:-}" != "--help" ]; then
  exec "$program" "$@"
fi

text=$("$program" "$@") || exit
printf '%s\n' "$text" | awk '
function blanks(n,   s) { s = ""; while (n-- > 0) s = s " "; return s }
function emit(lead, head, desc) {
  print blanks(lead < 2 ? 2 : lead) head
  if (desc != "") print blanks(indent) desc
  inItem = 1
}
BEGIN { indent = 24; column = 0; inItem = 0 }
{
  line = $0
  match(line, /^ */); lead = RLENGTH
  rest = substr(line, lead + 1)
  isOption = lead >= 1 && lead <= 10 && rest ~ /^[-+][^ ]/
  isArgument = lead <= 10 && rest ~ /^[A-Z][A-Z0-9_-]+  +[^ ]/
  if (isOption || isArgument) {
    # The name and its placeholders end at the first run of two blanks ...
    if (match(rest, /  +/)) {
      head = substr(rest, 1, RSTART - 1)
      desc = substr(rest, RSTART + RLENGTH)
      column = lead + RSTART + RLENGTH - 1
      emit(lead, head, desc)
      next
    }
    # ... or, for a name too long for the column, at the single blank before it.
    if (column > lead && length(line) > column && substr(line, column, 1) == " " \
        && substr(line, column + 1, 1) != " ") {
      emit(lead, substr(line, lead + 1, column - lead - 1), substr(line, column + 1))
      next
    }
    emit(lead, rest, "")
    next
  }
  # Indented lines after an item carry on its description.
  if (inItem && lead > 0 && rest != "") {
    print blanks(indent) rest
    next
  }
  inItem = 0
  print line
}'
