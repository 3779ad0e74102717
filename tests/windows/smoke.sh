#!/usr/bin/env bash
# The Windows installer under Wine, in a fresh Wine prefix on a virtual X server: installs it
# silently (command line on the PATH), checks what it installed, runs the command-line demo's
# table of cases (each against the Linux build of the same demo too, when one is given: the exit
# codes and the data must agree), starts the window demo, logs in with a password typed into its
# dialog, waits for the report it saves once the settings are read, takes a screenshot, and
# uninstalls, checking that nothing is left. Prints one line per case and a summary; exits
# non-zero when any case failed.
#
#   tests/windows/smoke.sh INSTALLER WORK_DIR [LINUX_CLI_DEMO]
#
# Wine cannot reach a USB device (its cfgmgr32 lacks what hidapi's Windows back end needs), so
# the real programs are not run against one here; the demos run the same code over the
# simulated communicator.
set -euo pipefail
installer=$(realpath "$1")
work=$(realpath -m "$2")
linux_demo=${3:+$(realpath "$3")}

if [ "${TALVORA_UNDER_XVFB:-}" != 1 ]; then
    export TALVORA_UNDER_XVFB=1
    exec xvfb-run --auto-servernum --server-args="-screen 0 1280x800x24 -nolisten tcp" \
        "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work/files"
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
passed=0
failed=0
wm=
cleanup() {
    wineserver -k 2>/dev/null || true
    [ -z "$wm" ] || kill "$wm" 2>/dev/null || true
}
trap cleanup EXIT

pass() {
    printf 'PASS  %s\n' "$1"
    passed=$((passed + 1))
}
fail() {
    printf 'FAIL  %s\n' "$1"
    shift
    [ $# -eq 0 ] || printf '      %s\n' "$@"
    failed=$((failed + 1))
}
check() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

openbox >/dev/null 2>&1 &
wm=$!
wineboot --init >/dev/null 2>&1
wineserver -w

drive_c=$WINEPREFIX/drive_c
folder="$drive_c/Program Files/Talvora GPRS"
start_menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Talvora GPRS"
environment_key='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
system_path() {
    wine reg query "$environment_key" /v Path 2>/dev/null | tr -d '\r' |
        sed -n 's/^ *Path *REG_[A-Z_]* *//p'
}
registry_has() {
    wine reg query "$1" >/dev/null 2>&1
}
path_before=$(system_path)

echo "== install: $(basename "$installer") /S /PATH"
wine "$installer" /S /PATH
wineserver -w
for program in talvora-gprs talvora-gprs-demo talvora-gprs-cli talvora-gprs-cli-demo; do
    check "installed: $program.exe" test -f "$folder/$program.exe"
done
check "installed: the Windows platform plug-in" test -f "$folder/platforms/qwindows.dll"
check "installed: the uninstaller" test -f "$folder/uninstall.exe"
check "Start menu: the tool" test -f "$start_menu/Talvora GPRS.lnk"
check "Start menu: its demo" test -f "$start_menu/Talvora GPRS demo.lnk"
check "registered for Apps and features" registry_has \
    'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\TalvoraGPRS'
association=$(wine reg query 'HKLM\Software\Classes\TalvoraGPRS.SettingsFile\shell\open\command' \
    /ve 2>/dev/null | tr -d '\r')
check ".kt5 files open with the tool" grep -q 'talvora-gprs.exe" "%1"' <<<"$association"
check ".kt5 is the tool's file type" bash -c "wine reg query 'HKLM\\Software\\Classes\\.kt5' /ve |
    grep -q TalvoraGPRS.SettingsFile"
check "the command line is on the PATH" grep -qi 'C:\\Program Files\\Talvora GPRS' <<<"$(system_path)"

# The command-line demo: name, exit code, arguments, and what standard output must hold (a
# regular expression; empty: anything). Each runs in the files folder, on a fresh simulated
# communicator; site.kt5 is what the read case wrote.
echo "== command-line demo"
cases=(
    "status|0|status|^Communicator: +attached"
    "status as JSON|0|status --json|\"attached\":true"
    "read to a file|0|read -o site.kt5|"
    "read to standard output|0|read|^\\[KT5\\]"
    "write, a value failing its check|5|write bad.kt5|"
    "write --changed-only|0|write --changed-only changed.kt5|"
    "wrong password|3|--sim-password 1234 read -o other.kt5|"
    "right password|0|--sim-password 4321 read -o other.kt5|"
    "no communicator within --wait|2|--sim-unplugged read --wait 0.3|"
    "listed but held by another program|2|--sim-no-access read|"
    "two communicators|2|--sim-second-communicator read|"
    "a setting not acknowledged|4|--sim-ignore-key PORT1 write site.kt5|"
    "--help|0|--help|^Usage: talvora-gprs-cli-demo COMMAND"
    "unknown command|1|frobnicate|"
)
# What each case expects on standard error beyond the exit code, on Windows.
declare -A windows_errors=(
    ["write --changed-only"]="^talvora-gprs-cli-demo: 1 setting sent and acknowledged"
    ["wrong password"]="^talvora-gprs-cli-demo: wrong password"
    ["listed but held by another program"]="cannot be opened: another program holds it"
    ["unknown command"]="^Try 'talvora-gprs-cli-demo --help'"
)
cli="C:\\Program Files\\Talvora GPRS\\talvora-gprs-cli-demo.exe"
run_case() {
    local side=$1 arguments=$2 out=$3 err=$4 code=0 password=
    # The password as the environment gives it, for the cases with one.
    case $arguments in
    "--sim-password 1234"*) password=4321 ;;
    "--sim-password 4321"*) password=4321 ;;
    esac
    local program=("$linux_demo")
    [ "$side" = windows ] && program=(wine "$cli")
    # shellcheck disable=SC2086
    (cd "$work/files/$side" && env ${password:+TALVORA_PASSWORD=$password} "${program[@]}" \
        $arguments) </dev/null >"$out" 2>"$err" || code=$?
    echo "$code"
}
mkdir -p "$work/files/windows" "$work/files/linux"
for entry in "${cases[@]}"; do
    IFS='|' read -r name expected arguments pattern <<<"$entry"
    base=$work/files/case-${name//[^a-zA-Z0-9]/-}
    code=$(run_case windows "$arguments" "$base.out" "$base.err")
    problems=()
    [ "$code" = "$expected" ] || problems+=("exit $code, expected $expected")
    if [ -n "$pattern" ] && ! tr -d '\r' <"$base.out" | grep -Eq -- "$pattern"; then
        problems+=("standard output lacks /$pattern/")
    fi
    error_pattern=${windows_errors[$name]:-}
    if [ -n "$error_pattern" ] && ! tr -d '\r' <"$base.err" | grep -Eq -- "$error_pattern"; then
        problems+=("standard error lacks /$error_pattern/")
    fi
    grep -q '\.exe:' "$base.err" && problems+=("a message names the program with .exe")
    if [ -n "$linux_demo" ]; then
        linux_code=$(run_case linux "$arguments" "$base.linux.out" "$base.linux.err")
        [ "$linux_code" = "$code" ] || problems+=("exit $code on Windows, $linux_code on Linux")
        # Data is the same bytes on both, but for the moment a status was taken; the help's
        # text is the same lines.
        same() { tr -d '\r' <"$1" | sed 's/"time":"[^"]*"/"time":"(when)"/g'; }
        if ! cmp -s <(same "$base.out") <(same "$base.linux.out"); then
            problems+=("standard output differs from Linux's")
        fi
    fi
    if ((${#problems[@]})); then
        fail "cli demo: $name (exit $code)" "${problems[@]}" "stderr: $(head -c 300 "$base.err")"
    else
        pass "cli demo: $name (exit $code${linux_demo:+, as on Linux})"
    fi
    # The writes' files, from what the read wrote: one port changed, one out of its range.
    if [ "$name" = "read to a file" ]; then
        for side in windows linux; do
            [ -f "$work/files/$side/site.kt5" ] || continue
            sed 's/^PORT1=[0-9]*/PORT1=10005/' "$work/files/$side/site.kt5" \
                >"$work/files/$side/changed.kt5"
            sed 's/^PORT1=[0-9]*/PORT1=70000/' "$work/files/$side/site.kt5" \
                >"$work/files/$side/bad.kt5"
        done
    fi
done
if [ -n "$linux_demo" ]; then
    check "read: the file written on Windows is the Linux one, byte for byte" \
        cmp "$work/files/windows/site.kt5" "$work/files/linux/site.kt5"
fi
check "the command line runs from the PATH" bash -c \
    "cd '$work/files/windows' && wine cmd /c 'talvora-gprs-cli-demo --help' </dev/null |
        tr -d '\r' | grep -q '^Usage: talvora-gprs-cli-demo'"

echo "== window demo"
report="$work/files/report.pdf"
screenshot="$work/windows-demo.png"
wine "C:\\Program Files\\Talvora GPRS\\talvora-gprs-demo.exe" --password 1234 \
    --later-event "E130 Z1 alarm" --report "$(winepath -w "$report")" >/dev/null 2>&1 &
window_wait() {
    local id
    for _ in $(seq 1 "$2"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) &&
            [ -n "$id" ] && echo "$id" && return 0
        sleep 0.5
    done
    return 1
}
if dialog=$(window_wait '^Password$' 120); then
    pass "the demo asks for the password"
    xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
    xdotool type --delay 100 1234
    xdotool key Return
    for _ in $(seq 1 120); do
        [ -s "$report" ] && break
        sleep 0.5
    done
    check "logged in, settings read: the demo saved its report" test -s "$report"
    # The report comes two seconds after the settings; the list then holds the later event.
    sleep 1
    if main=$(window_wait '^Talvora GPRS$' 10); then
        xwd -silent -id "$main" -frame | xwdtopnm 2>/dev/null | pnmtopng >"$screenshot"
        check "screenshot of the window demo" test -s "$screenshot"
    else
        fail "screenshot of the window demo" "no window named Talvora GPRS"
    fi
else
    fail "the demo asks for the password" "no Password window within 60 s"
fi
wineserver -k 2>/dev/null || true
wineserver -w

echo "== uninstall"
wine "C:\\Program Files\\Talvora GPRS\\uninstall.exe" /S
wineserver -w
# The uninstaller runs from a copy of itself and removes the original when it ends.
for _ in $(seq 1 20); do
    [ -e "$folder" ] || break
    sleep 0.5
done
check "nothing left in Program Files" test ! -e "$folder"
check "nothing left in the Start menu" test ! -e "$start_menu"
check "the uninstall entry is gone" bash -c "! wine reg query \
    'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TalvoraGPRS' >/dev/null 2>&1"
check "the file type is gone" bash -c "! wine reg query \
    'HKLM\\Software\\Classes\\TalvoraGPRS.SettingsFile' >/dev/null 2>&1"
check "the PATH is as before" test "$(system_path)" = "$path_before"

echo "== Windows smoke test under Wine: $passed passed, $failed failed"
[ -s "$screenshot" ] && echo "screenshot: $screenshot"
((failed == 0))
