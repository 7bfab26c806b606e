#!/bin/bash
# ovbench's export exits with status 0 when every item was exported, and with status 1 when any
# failed, naming each folder that lost items with the count and the system's reason. The
# second export runs under a file size limit that its MBOX file outgrows: writes past it fail
# as they would on a full disk (the signal the limit sends is ignored, as a full disk sends none).
# A file that is no store, or whose header is cut short, is refused with its reason and status 1.
#   export_status_test.sh <ovbench path>
set -u
bench=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "export_status_test: $*"; cat "$dir"/*.log 2>/dev/null; exit 1; }

"$bench" --write-large-store "$dir/store.pst" --messages 40 > "$dir/write.log" 2>&1 || fail "cannot write the store"
"$bench" "$dir/store.pst" --export-mbox "$dir/whole" > "$dir/whole.log" 2>&1 || fail "a whole export exited with $?"
grep -q '^export failed: 0$' "$dir/whole.log" || fail "a whole export reported failures"
rm "$dir"/*.log

(trap '' XFSZ; ulimit -f 64; exec "$bench" "$dir/store.pst" --export-mbox "$dir/limited") > "$dir/limited.log" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "an export that lost items exited with $status, not 1"
grep -Eq '^export failed: [1-9][0-9]*$' "$dir/limited.log" || fail "no failed items counted"
grep -Eq '^export folder failed: .+: [0-9]+ items?: cannot write its MBOX entry: File too large$' "$dir/limited.log" ||
    fail "no folder named with its failed items and the system's reason"
printf 'Subject: not a store\n\njust text\n' > "$dir/notes.pst"
head -c 40 "$dir/store.pst" > "$dir/cut.pst"
for file in notes cut; do
    "$bench" "$dir/$file.pst" --export-mbox "$dir/$file" > "$dir/$file.log" 2>&1
    status=$?
    [ "$status" -eq 1 ] || fail "$file.pst, no store, was read with status $status"
    grep -Eq "^ovbench: .*$file.pst: (the file does not start with a store's signature|the store's header is cut short)" \
        "$dir/$file.log" || fail "$file.pst was refused without its reason"
    [ ! -e "$dir/$file" ] || fail "$file.pst gave an export folder"
done
echo "export_status_test: passed"
