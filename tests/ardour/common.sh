# What the headless Ardour checks share; sourced by ardour-tempo-test.sh and ardour-midi-test.sh.
#
# Each run works in a throw-away HOME ($home) whose Ardour config shows the Dummy audio backend, with
# its own LV2 folder ($lv2_path) and session folder ($session_dir, session $session_name). The
# sourcing script sets $here (its folder) and $tag (the run's name, which prefixes every line), and
# calls finish at its end.

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
}

scanner=/usr/lib/ardour7/ardour-vst3-scanner

# require_tools [EXTRA_PATH...]: Ardour (with its VST3 scanner), python3 and timeout, and any extra
# executables given. Ardour missing is a failure, never a skip.
require_tools() {
    local missing=() tool
    for tool in ardour7-lua ardour7-export python3 timeout; do
        command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
    done
    for tool in "$scanner" "$@"; do
        [ -x "$tool" ] || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        fail "not installed: ${missing[*]} (Debian: apt-get install ardour python3; contorix-render: tools/build.sh)"
        finish
    fi
    echo "Ardour: $(ardour7-lua --version 2>&1 | head -n 1)"
}

# make_work NAME: the scratch folder $work, removed at exit unless CONTORIX_KEEP_WORK=1.
make_work() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")
    if [ "${CONTORIX_KEEP_WORK:-0}" = 1 ]; then
        echo "Scratch folder kept: $work"
    else
        trap 'rm -rf "$work"' EXIT
    fi
}

# prepare_home FORMAT BUNDLE DIR: a fresh HOME under DIR whose Ardour shows the Dummy backend, with a
# copy of the bundle (so that a rebuild during the run changes nothing) where Ardour looks for it;
# the VST3 scanner must find it. Sets home, lv2_path and session_dir. Fails the run and returns 1
# when the bundle is missing or not found.
prepare_home() {
    local fmt=$1 bundle=$2 dir=$3
    home=$dir/home
    lv2_path=$dir/lv2
    session_dir=$dir/session
    mkdir -p "$home/.config/ardour7" "$lv2_path"
    cat > "$home/.config/ardour7/config" << 'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
XML
    if [ ! -d "$bundle" ]; then
        fail "$tag: no such bundle $bundle"
        return 1
    fi
    if [ "$fmt" = vst3 ]; then
        mkdir -p "$home/.vst3"
        cp -a "$bundle" "$home/.vst3/Contorix.vst3"
        if ! env HOME="$home" XDG_CACHE_HOME="$home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
                timeout -k 5 60 "$scanner" -f "$home/.vst3/Contorix.vst3" < /dev/null > "$dir/scan.log" 2>&1 \
            || ! grep -q "Found Plugin: Contorix" "$dir/scan.log"; then
            fail "$tag: the VST3 scanner did not find Contorix"; cat "$dir/scan.log"
            return 1
        fi
    else
        cp -a "$bundle" "$lv2_path/Contorix.lv2"
    fi
}

# analyse SCRIPT ARGS...: runs an analyser of this folder; each of its PASS or FAIL lines counts as
# one check, other lines are shown. An analyser that exits non-zero without saying FAIL, or zero
# without a PASS, fails too.
analyse() {
    local script=$1 out rc line seen_pass=0 seen_fail=0
    shift
    out=$(python3 "$here/$script" "$@" 2>&1)
    rc=$?
    while IFS= read -r line; do
        case $line in
            PASS:\ *) pass "$tag: ${line#PASS: }"; seen_pass=1 ;;
            FAIL:\ *) fail "$tag: ${line#FAIL: }"; seen_fail=1 ;;
            *) echo "$tag: $line" ;;
        esac
    done <<< "$out"
    if { [ $rc -ne 0 ] && [ $seen_fail -eq 0 ]; } || { [ $rc -eq 0 ] && [ $seen_pass -eq 0 ]; }; then
        fail "$tag: $script exited with $rc"
    fi
}

# run_ardour LOG LIMIT COMMAND...: runs an Ardour tool with the run's HOME, plug-in paths and
# session, within LIMIT seconds, output to LOG (the shell's own "Aborted" notice included).
run_ardour() {
    local log=$1 limit=$2; shift 2
    { env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" LV2_PATH="$lv2_path:$home/.lv2" \
        CONTORIX_SESSION_DIR="$session_dir" CONTORIX_SESSION_NAME="$session_name" \
        timeout -k 5 "$limit" "$@" < /dev/null > "$log" 2>&1; } 2>> "$log"
}

# run_lua LOG SCRIPT [NAME=VALUE...]: runs a Lua script of this folder in ardour7-lua within
# $lua_timeout seconds (CONTORIX_SCRIPTS names the folder, for common.lua); it succeeds when the
# script printed LUA-OK, else its log's end is shown.
run_lua() {
    local log=$1 script=$2; shift 2
    if run_ardour "$log" "$lua_timeout" env CONTORIX_SCRIPTS="$here" "$@" ardour7-lua "$here/$script" && grep -qx "LUA-OK" "$log"; then
        return 0
    fi
    echo "---- $log"; grep -v "^$" "$log" | tail -n 25; echo "----"
    return 1
}

# export_session WAV: renders the session with ardour7-export within $export_timeout seconds.
# ardour7-export 7.3 now and then aborts ("free(): invalid next size", "double free or corruption")
# or deadlocks (the main thread waiting for the butler as export starts), with or without any
# plug-in in the session; a run counts only when it exits 0, and is tried up to five times.
export_session() {
    local wav=$1 attempt rc
    for attempt in 1 2 3 4 5; do
        rm -f "$wav"
        run_ardour "$wav.log" "$export_timeout" ardour7-export -b 24 -o "$wav" "$session_dir" "$session_name"
        rc=$?
        [ $rc -eq 0 ] && [ -s "$wav" ] && return 0
        echo "note: ardour7-export attempt $attempt failed (rc $rc): $(grep -v 'timeout -k' "$wav.log" | tail -c 120 | tr '\n' ' ')"
    done
    return 1
}
