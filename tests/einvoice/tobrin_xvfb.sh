#!/usr/bin/env bash
# The register's walk on a real X server with real key presses, started by the README's start
# command (scripts/run, reusing the built program):
#   tobrin_xvfb.sh <tobrin> <source root> <folder of UBL invoices>
# F2 and an invoice typed into the file dialog (three times), Escape out of each detail form,
# F3 and F9's preview, F4 answered No then Yes, a file that is not UBL refused, Escape to end
# the run, a restart that finds the rows kept. Exits 77 (skipped) when Xvfb, xdotool or the invoices are missing.
set -euo pipefail
bin=$1 src=$2 ubl=$3

if [ "${TOBRIN_XVFB_INNER:-}" != 1 ]; then
    for tool in xvfb-run xdotool; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
    [ -d "$ubl" ] || { echo "SKIP: the shared invoices $ubl are absent"; exit 77; }
    dpkg-query -W -f='${Status}' qt6-qpa-plugins 2>/dev/null | grep -q "install ok installed" ||
        { echo "SKIP: Qt's X11 platform plugin (qt6-qpa-plugins) is not installed"; exit 77; }
    export TOBRIN_XVFB_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=$work/program
unset QT_QPA_PLATFORM
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export HOME=$work

fail() {
    echo "FAIL: $*" >&2
    [ -f "$work/run.log" ] && sed 's/^/  program: /' "$work/run.log" >&2
    exit 1
}

# The id of the visible window whose name matches, waiting for it.
wait_window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
        [ -n "$id" ] && { echo "$id"; return 0; }
        sleep 0.1
    done
    fail "no window \"$1\""
}
wait_gone() {
    for _ in $(seq 300); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the window \"$1\" stays open"
}
# Without a window manager nobody gives the focus back to the list when a message box closes:
# do what the window manager does.
focus_list() {
    xdotool windowfocus --sync "$(wait_window '^E facturi vers')"
}
# Waits until the program shows exactly n windows.
wait_windows() {
    for _ in $(seq 300); do
        [ "$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)" = "$1" ] && return 0
        sleep 0.1
    done
    fail "the program does not show $1 window(s): $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l)"
}
key() {
    sleep 0.3
    xdotool key "$@"
}

# The window's title is exactly the form's caption.
expect_title() {
    local name
    name=$(xdotool getwindowname "$(wait_window "$1")")
    [ "$name" = "$2" ] || fail "the window title is \"$name\", \"$2\" expected"
}

start() {
    VDZ_TOBRIN_BIN=$bin bash "$src/scripts/run" "$folder" >"$work/run.log" 2>&1 &
    pid=$!
    expect_title '^E facturi vers' 'E facturi vers.24.6.2022'
}
finish() {
    key Escape
    local rc=0
    wait "$pid" || rc=$?
    [ "$rc" = 0 ] || fail "the program ended with $rc"
}

# Rows of efact not marked deleted, read by an independent reader.
stored_rows() {
    /usr/bin/python3 -c 'import sys, dbfread; print(len(list(dbfread.DBF(sys.argv[1], load=False, char_decode_errors="replace", ignore_missing_memofile=True))))' \
        "$folder/efact.dbf"
}

invoices=("$ubl/cef_Invoice-Min_content_with_VAT.xml" "$ubl/cef_ubl-tc434-example1.xml" "$ubl/stbogdan_01_standard_b2b_ro_ubl.xml")

start
for f in "${invoices[@]}"; do
    key F2
    wait_window '^Alegeti factura' >/dev/null
    sleep 0.3
    xdotool type --delay 2 "$f"
    key Return
    expect_title '^E factura' 'E factura'
    key Escape
    wait_gone '^E factura$'
done

# F3 on the current (last imported) row, F9's preview, Escape out of both.
key F3
wait_window '^E factura$' >/dev/null
key F9
wait_window '^efactura' >/dev/null
key Escape
wait_gone '^efactura'
key Escape
wait_gone '^E factura$'

# F4: the question (its title is empty), No keeps the row, Yes deletes it.
# (A title that is only the program's name has no WM_NAME to search: count the program's windows.)
key F4
wait_windows 2
key Escape
wait_windows 1
focus_list
key F4
wait_windows 2
key y
wait_windows 1

# A file that is not a UBL document: the message, nothing stored.
printf '<?xml version="1.0"?>\n<Order><ID>7</ID></Order>\n' >"$work/comanda.xml"
focus_list
key F2
wait_window '^Alegeti factura' >/dev/null
sleep 0.3
xdotool type --delay 2 "$work/comanda.xml"
key Return
wait_windows 2
key Return
wait_windows 1
focus_list
finish

[ -f "$folder/efact.dbf" ] || fail "efact.dbf was not created in the program folder"
rows=$(stored_rows)
[ "$rows" = 2 ] || fail "efact holds $rows rows, 2 expected"
[ ! -e "$folder/err.txt" ] || fail "errors were logged: $(cat "$folder/err.txt")"

# Started again, the register opens on the rows kept.
start
finish
rows=$(stored_rows)
[ "$rows" = 2 ] || fail "after the restart efact holds $rows rows, 2 expected"
echo "walk done: 3 imports, 1 delete, 2 rows kept"
