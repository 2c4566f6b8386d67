#!/usr/bin/env bash
# Checks that the library's folders stay floors: a folder includes only the
# folders below it, and no two folders (sub-folders counted on their own)
# include each other, directly or around a loop. Prints every offending
# include as file:line and exits 1; exits 0 when the tree is clean.
#
# The floors, bottom up (README, "How the code is laid out"):
#   core
#   compat (on core), parser (on compat)
#   model (on core)
#   geometry (on model)
#   boolean, drc (on geometry)
#   io (on parser, model, geometry; boolean where it must)
#   tiling (on io), tessavo (on model)
#   tools (on everything)
# tests/, bench/ and examples/ may include anything.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A below=(
  [core]=""
  [compat]="core"
  [parser]="compat core"
  [model]="core"
  [geometry]="model core"
  [boolean]="geometry model core"
  [drc]="geometry model core"
  [io]="parser compat model geometry boolean core"
  [tiling]="io parser compat model geometry boolean core"
  [tessavo]="model core"
  [tools]="tiling io parser compat model geometry boolean drc core"
)

failed=0
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

floors=""
present=()
for folder in "${!below[@]}"; do
  floors+="$folder=${below[$folder]};"
  [ -d "$folder" ] && present+=("$folder")
done

# One pass over every include line: report the ones that run up a floor,
# and list the folder edges (included folder, including folder) for tsort.
if ! grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cpp' \
    "${present[@]}" |
  awk -v floors="$floors" -v edges="$edges" '
    BEGIN {
      n = split(floors, entries, ";")
      for (i = 1; i <= n; ++i) {
        if (entries[i] == "") continue
        split(entries[i], kv, "=")
        known[kv[1]] = 1
        m = split(kv[2], list, " ")
        for (j = 1; j <= m; ++j) allowed[kv[1] SUBSEP list[j]] = 1
      }
      bad = 0
    }
    {
      file = $0; sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
      inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
      from = file; sub(/\/.*/, "", from)
      to = inc; sub(/\/.*/, "", to)
      if (!(to in known)) next
      if (from != to && !((from SUBSEP to) in allowed)) {
        printf "%s:%s: includes \"%s\": %s/ may include only: %s\n", file, line, inc, from,
               (below_text[from] != "" ? below_text[from] : list_of(from)) > "/dev/stderr"
        bad = 1
      }
      from_dir = file; sub(/\/[^\/]*$/, "", from_dir)
      to_dir = inc; sub(/\/[^\/]*$/, "", to_dir)
      if (from_dir != to_dir) print to_dir, from_dir, file ":" line, inc > edges
    }
    function list_of(folder,   k, parts, text) {
      text = ""
      for (k in allowed) {
        split(k, parts, SUBSEP)
        if (parts[1] == folder) text = text (text == "" ? "" : " ") parts[2]
      }
      below_text[folder] = (text == "" ? "nothing" : text)
      return below_text[folder]
    }
    END { exit bad }
  '; then
  failed=1
fi

# A loop among folders: tsort names the folders on each loop; the includes
# that close it are those between two folders of one loop.
loops=$(cut -d' ' -f1,2 "$edges" | sort -u | tsort 2>&1 >/dev/null || true)
if [ -n "$loops" ]; then
  echo "folder cycle among the includes:" >&2
  awk -v loops="$loops" '
    BEGIN {
      n = split(loops, lines, "\n"); group = 0
      for (i = 1; i <= n; ++i) {
        if (lines[i] ~ /contains a loop/) { ++group; continue }
        dir = lines[i]; sub(/^tsort: /, "", dir)
        if (dir != "") member[dir] = group
      }
    }
    ($1 in member) && ($2 in member) && member[$1] == member[$2] {
      printf "%s: includes \"%s\": %s/ and %s/ include each other\n", $3, $4, $2, $1
    }
  ' "$edges" | sort -u >&2
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "check-layers: includes run against the floors (see README, \"How the code is laid out\")" >&2
  exit 1
fi
echo "check-layers: every include stays on its floor or below; no folder cycle"
