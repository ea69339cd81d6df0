#!/usr/bin/env bash
# Checks in Ardour 7, headless, that Contorix follows the session tempo, also across a tempo change,
# and that a changed "mix" survives saving and reopening the session, for the VST3 and then the LV2
# build.
#
#   tests/ardour/ardour-tempo-test.sh [VST3_BUNDLE [LV2_BUNDLE]]
#
# Bundles default to $CONTORIX_VST3 / $CONTORIX_LV2, else the Release artefacts under build/.
# CONTORIX_FORMATS picks the runs (default "vst3 lv2 vst3:mono lv2:mono vst3:ramp lv2:ramp vst3:6/8
# lv2:6/8"): a format alone runs on a stereo track with every step below; ":mono" runs on a mono
# track, ":ramp" ramps the tempo from 100 to 150 BPM instead of stepping it, ":6/8" sets the meter
# to 6/8; those three run steps 1 and 2 only.
# CONTORIX_KEEP_WORK=1 keeps the scratch folder.
#
# For each run, in a throw-away HOME whose Ardour config shows the Dummy audio backend:
#  1. ardour7-lua (create-session.lua) makes a 48 kHz session at 100 BPM for four beats, then
#     150 BPM, with one audio track fed by the Dummy backend's DC generator and Contorix on it,
#     records a few seconds in real time, and saves;
#  2. ardour7-export renders it; with the default preset (Amp stage host-synced, one quarter note
#     per cycle) the render must repeat every 28800 samples (one beat at 100 BPM) up to the change
#     and every 19200 after it, from the first beat after the change on (an export runs faster
#     than real time: a tempo taken up late shows as many blocks of the old one); and every cycle
#     must start on its quarter note as the session's tempo map places them, with no steps in
#     between (a ramp checks only this: Ardour reports the ramp's first tempo in every block);
#  3. ardour7-lua (session-mix.lua) reopens the session, sets "mix" to 0.25 and saves; for VST3 a
#     fresh run reads the value back (Ardour keeps no LV2 property values); a fresh ardour7-export
#     render must then be 0.75 dry + 0.25 of the first render, sample for sample.
# Guards JUCE patches 07-lv2-time-input-port (the LV2 runs), 08-vst3-input-bus-with-extra-channels
# (the VST3 on a mono track) and 13-lv2-bar-beat-as-ardour-sends-it (LV2 in 6/8).
# Needs Debian's ardour package (7.x) and python3; no display. Prints PASS/FAIL lines and a
# "N passed, N failed" summary; exits 1 on any failure, including Ardour missing.

set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
vst3_bundle=${1:-${CONTORIX_VST3:-$repo/build/Contorix_artefacts/Release/VST3/Contorix.vst3}}
lv2_bundle=${2:-${CONTORIX_LV2:-$repo/build/Contorix_artefacts/Release/LV2/Contorix.lv2}}
formats=${CONTORIX_FORMATS:-vst3 lv2 vst3:mono lv2:mono vst3:ramp lv2:ramp vst3:6/8 lv2:6/8}
vst3_bundle=$(realpath -m "$vst3_bundle")
lv2_bundle=$(realpath -m "$lv2_bundle")

bpm=100
expected_period=28800      # 48000 * 60 / 100: one cycle per beat
bpm_after=150
tempo_change=115200        # four beats at 100 BPM
period_after=19200         # 48000 * 60 / 150
period_tolerance=4
mix=0.25
record_seconds=6
lua_timeout=60             # seconds for one ardour7-lua run (recording runs in real time)
export_timeout=30          # seconds for one ardour7-export run (about 3 when all goes well)
scanner=/usr/lib/ardour7/ardour-vst3-scanner

passed=0
failed=0
pass() { echo "PASS: $*"; passed=$((passed + 1)); }
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
    exit $?
}

# Ardour missing is a failure, never a skip.
missing=()
for tool in ardour7-lua ardour7-export python3 timeout; do
    command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
done
[ -x "$scanner" ] || missing+=("$scanner")
if [ ${#missing[@]} -gt 0 ]; then
    fail "not installed: ${missing[*]} (Debian: apt-get install ardour python3)"
    finish
fi
echo "Ardour: $(ardour7-lua --version 2>&1 | head -n 1)"

work=$(mktemp -d "${TMPDIR:-/tmp}/contorix-ardour.XXXXXX")
if [ "${CONTORIX_KEEP_WORK:-0}" = 1 ]; then
    echo "Scratch folder kept: $work"
else
    trap 'rm -rf "$work"' EXIT
fi

# Runs the analyser; each of its PASS or FAIL lines counts as one check.
# An analyser that exits non-zero without saying FAIL, or zero without a PASS, fails too.
analyse() {
    local out rc line seen_pass=0 seen_fail=0
    out=$(python3 "$here/analyse-export.py" "$@" 2>&1)
    rc=$?
    while IFS= read -r line; do
        case $line in
            PASS:\ *) pass "$tag: ${line#PASS: }"; seen_pass=1 ;;
            FAIL:\ *) fail "$tag: ${line#FAIL: }"; seen_fail=1 ;;
            *) echo "$line" ;;
        esac
    done <<< "$out"
    if { [ $rc -ne 0 ] && [ $seen_fail -eq 0 ]; } || { [ $rc -eq 0 ] && [ $seen_pass -eq 0 ]; }; then
        fail "$tag: analyse-export.py $1 exited with $rc"
    fi
}

# Runs an Ardour tool with the format's HOME and plug-in paths and a time limit, output to a log
# (the shell's own "Aborted" notice included).
run_ardour() {
    local log=$1 limit=$2; shift 2
    { env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" LV2_PATH="$lv2_path" \
        CONTORIX_SESSION_DIR="$session_dir" CONTORIX_SESSION_NAME=tempo \
        timeout -k 5 "$limit" "$@" < /dev/null > "$log" 2>&1; } 2>> "$log"
}

run_lua() {
    local log=$1 script=$2; shift 2
    if run_ardour "$log" "$lua_timeout" env "$@" ardour7-lua "$here/$script" && grep -qx "LUA-OK" "$log"; then
        return 0
    fi
    echo "---- $log"; tail -n 25 "$log"; echo "----"
    return 1
}

# ardour7-export 7.3 now and then aborts ("free(): invalid next size", "double free or
# corruption") or deadlocks (the main thread waiting for the butler as export starts), with or
# without any plug-in in the session; a run counts only when it exits 0, and is tried up to five
# times.
export_session() {
    local wav=$1 attempt rc
    for attempt in 1 2 3 4 5; do
        rm -f "$wav"
        run_ardour "$wav.log" "$export_timeout" ardour7-export -b 24 -o "$wav" "$session_dir" tempo
        rc=$?
        [ $rc -eq 0 ] && [ -s "$wav" ] && return 0
        echo "note: ardour7-export attempt $attempt failed (rc $rc): $(grep -v 'timeout -k' "$wav.log" | tail -c 120 | tr '\n' ' ')"
    done
    return 1
}

# test_format FORMAT BUNDLE VARIANT: VARIANT "" runs every step on a stereo track; "mono" (a mono
# track), "ramp" (a tempo ramp) and "6/8" (that meter) the tempo only.
test_format() {
    local fmt=$1 bundle=$2 variant=$3
    local inputs=2 ramp=0 meter=4/4 track=stereo
    case $variant in
        mono) inputs=1; track=mono ;;
        ramp) ramp=1 ;;
        6/8)  meter=6/8 ;;
    esac
    local name=${variant:-stereo}
    local dir=$work/$fmt-${name//\//-}
    home=$dir/home
    lv2_path=$dir/lv2
    session_dir=$dir/session
    local label="$fmt on a $track track$([ "$ramp" = 1 ] && echo ", tempo ramp")$([ "$meter" != 4/4 ] && echo ", $meter") ($bundle)"
    tag=$fmt${variant:+:$variant}
    mkdir -p "$home/.config/ardour7" "$lv2_path"

    cat > "$home/.config/ardour7/config" << 'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF

    if [ ! -d "$bundle" ]; then
        fail "$label: no such bundle"
        return
    fi
    # A copy, so that a rebuild during the run changes nothing.
    if [ "$fmt" = vst3 ]; then
        mkdir -p "$home/.vst3"
        cp -a "$bundle" "$home/.vst3/Contorix.vst3"
        if ! env HOME="$home" XDG_CACHE_HOME="$home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
                timeout -k 5 60 "$scanner" -f "$home/.vst3/Contorix.vst3" < /dev/null > "$dir/scan.log" 2>&1 \
            || ! grep -q "Found Plugin: Contorix" "$dir/scan.log"; then
            fail "$label: the VST3 scanner did not find Contorix"; cat "$dir/scan.log"
            return
        fi
    else
        cp -a "$bundle" "$lv2_path/Contorix.lv2"
    fi

    local start=$SECONDS
    if ! run_lua "$dir/create.log" create-session.lua CONTORIX_PLUGIN_TYPE="$fmt" CONTORIX_BPM="$bpm" \
            CONTORIX_BPM_AFTER="$bpm_after" CONTORIX_TEMPO_CHANGE="$tempo_change" CONTORIX_RAMP="$ramp" \
            CONTORIX_METER="$meter" CONTORIX_RECORD_SECONDS="$record_seconds" CONTORIX_TRACK_INPUTS="$inputs"; then
        fail "$label: creating and recording the session"
        return
    fi
    if [ "$ramp" = 1 ]; then
        pass "$label: session at $bpm BPM ramping to $bpm_after over four beats, recorded ($(grep -o 'region .*' "$dir/create.log"))"
    else
        pass "$label: session at $bpm BPM, $bpm_after from sample $tempo_change, recorded ($(grep -o 'region .*' "$dir/create.log"))"
    fi
    grep "^LUA: beat " "$dir/create.log" > "$dir/grid.txt"

    if ! export_session "$dir/wet.wav"; then
        fail "$label: exporting the session"
        return
    fi
    [ "$ramp" = 1 ] || analyse tempo "$dir/wet.wav" "$tempo_change" "$expected_period" "$period_after" "$period_tolerance"
    analyse grid "$dir/wet.wav" "$dir/grid.txt"

    if [ -n "$variant" ]; then
        echo "$tag: done in $((SECONDS - start)) s"
        return
    fi

    if ! run_lua "$dir/set-mix.log" session-mix.lua CONTORIX_MIX="$mix"; then
        fail "$label: setting mix to $mix and saving"
        return
    fi
    # Ardour keeps a VST3 parameter's value in the session, but not an LV2 property's (after
    # reopening, its control reads 0 whatever the plug-in restored), so for LV2 the render decides.
    if [ "$fmt" = vst3 ]; then
        if ! run_lua "$dir/read-mix.log" session-mix.lua; then
            fail "$label: reopening the saved session"
            return
        fi
        local reread
        reread=$(sed -n 's/^LUA: mix //p' "$dir/read-mix.log")
        if python3 -c "import sys; sys.exit(abs(float('$reread') - $mix) > 1e-4)" 2> /dev/null; then
            pass "$fmt: the reopened session holds mix $reread"
        else
            fail "$fmt: the reopened session holds mix '$reread', not $mix"
        fi
    fi

    if ! export_session "$dir/mix.wav"; then
        fail "$label: exporting the reopened session"
        return
    fi
    analyse mix "$dir/mix.wav" "$dir/wet.wav" "$mix"
    echo "$tag: done in $((SECONDS - start)) s"
}

for run in $formats; do
    fmt=${run%%:*}
    variant=
    [ "$run" != "$fmt" ] && variant=${run#*:}
    case $fmt:$variant in
        vst3:|vst3:mono|vst3:ramp|vst3:6/8) test_format vst3 "$vst3_bundle" "$variant" ;;
        lv2:|lv2:mono|lv2:ramp|lv2:6/8)     test_format lv2 "$lv2_bundle" "$variant" ;;
        *)                                  fail "unknown run '$run'" ;;
    esac
done
finish
