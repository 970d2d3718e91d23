# The guest's console with the kernel's own warnings the guest listed apart
# taken out, for the host's screen of its kernel log. A guest program that
# knows a warning block is the kernel's own answer to a fault it landed
# (vm/guest/KernelWarnings.h) prints the block's WARNING line after
# "==== vorlan-guest: the kernel's own warning: "; each such line takes out
# one block of the kernel log, from its "cut here" line to its "end trace"
# line, whose WARNING line is the same. Every other block stays, and so does
# a second block with the same line when the guest listed one.
#   awk -v apart=FILE -f kernelsOwnWarnings.awk CONSOLE CONSOLE
# (the console twice: the listed lines first). The blocks taken out go to
# FILE when given.
function warning_of(line) {
  sub(/^.*WARNING: /, "WARNING: ", line)
  sub(/[ \r]+$/, "", line)
  return line
}
FNR == NR {
  if (index($0, "==== vorlan-guest: the kernel's own warning: ") == 1) {
    listed[warning_of($0)]++
  }
  next
}
index($0, "------------[ cut here ]------------") {
  if (inside) printf "%s", block
  inside = 1
  block = ""
  warning = ""
}
inside {
  block = block $0 "\n"
  if (warning == "" && index($0, "WARNING: ")) warning = warning_of($0)
  if (index($0, "---[ end trace")) {
    inside = 0
    if (warning != "" && listed[warning] > 0) {
      listed[warning]--
      if (apart != "") printf "%s", block >> apart
    } else {
      printf "%s", block
    }
  }
  next
}
{ print }
END { if (inside) printf "%s", block }
