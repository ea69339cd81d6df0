#!/usr/bin/env bash
# Checks in Ardour 7, headless, that Contorix's note-triggered modes restart the Amp envelope on
# every MIDI note of a MIDI track, sample-accurately, loop or play once as the mode says, without a
# click, in an export and while the session plays in real time, and keep their mode when the
# session is reopened, for the VST3 and the LV2 build.
#
#   ardour-midi-test.sh [VST3_BUNDLE [LV2_BUNDLE]]
#
# Bundles default to $CONTORIX_VST3 / $CONTORIX_LV2, else the Release artefacts under build/;
# the reference renderer to $CONTORIX_RENDER, else build/tools/contorix-render.
# CONTORIX_RUNS picks the runs (default "vst3:loop vst3:once lv2:loop lv2:once"); ":synced" sets
# the host-synced mode instead while expecting the loop (a run that must fail), and a trailing
# ":unrouted" leaves Contorix's MIDI side-chain input out (must fail too).
# CONTORIX_KEEP_WORK=1 keeps the scratch folder.
#
# For each run, in a throw-away HOME whose Ardour config shows the Dummy audio backend:
#  1. the trigger mode is part of Contorix's state, not a host parameter, so it is set by a state:
#     LV2: ardour7-lua (make-preset.lua) saves a fresh instance as a user preset, contorix-state.py
#     derives a preset with the Amp unit's mode changed from it, and the session script loads that
#     preset (Plugin:load_preset). VST3: loading a preset hangs ardour7-lua 7.3 (Ardour's
#     restartComponent, called from JUCE's setComponentState, waits for a GUI thread that a
#     headless session lacks), so the mode is written into the saved session's state instead, as
#     the plug-in saves it, and Ardour hands it over when it loads the session;
#  2. ardour7-lua (create-midi-session.lua) makes a 48 kHz session at 120 BPM: the audio track "DC"
#     on the Dummy DC generator with Contorix, whose insert gets a MIDI side-chain input fed by the
#     MIDI track "Notes"; the recorded region of "Notes" gets the notes below; records, saves.
#     The notes go through the side-chain because Ardour 7.3 does not hand an audio track's own
#     MIDI input to its plug-ins while the track plays from disk: never in an export, and in real
#     time only with the track's monitoring set to "Cue";
#  3. ardour7-export renders it; analyse-notes.py compares the render with a reference (the
#     envelope's cycle from its start, contorix-render of the same mode without notes);
#  4. ardour7-lua (reopen-session.lua) reopens the session, plays it in real time with a second
#     audio track recording DC's output, and saves; the take must pass the same analysis, the state
#     Ardour then keeps must hold the mode, and a fresh export must pass the analysis again.
# Needs Debian's ardour package (7.x) and python3; no display. Prints PASS/FAIL lines and a
# "N passed, N failed" summary; exits 1 on any failure, including Ardour missing.

set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
vst3_bundle=${1:-${CONTORIX_VST3:-$repo/build/Contorix_artefacts/Release/VST3/Contorix.vst3}}
lv2_bundle=${2:-${CONTORIX_LV2:-$repo/build/Contorix_artefacts/Release/LV2/Contorix.lv2}}
renderer=${CONTORIX_RENDER:-$repo/build/tools/contorix-render}
runs=${CONTORIX_RUNS:-vst3:loop vst3:once lv2:loop lv2:once}
vst3_bundle=$(realpath -m "$vst3_bundle")
lv2_bundle=$(realpath -m "$lv2_bundle")

bpm=120
cycle=24000                # 48000 * 60 / 120: one quarter note, the Amp unit's cycle in the preset
# Sample positions of the notes, each on a whole tick (25 samples at 120 BPM): off the beat grid at
# odd positions, some closer together than a cycle (15950, 9000, 2400), some further apart (the
# loop wraps, the one-shot holds), and at the first, second and last sample of a 1024-sample block.
notes=36075,52025,61025,121075,172225,174625,230400,257025,280575,307200
record_seconds=8
lua_timeout=90
export_timeout=30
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

missing=()
for tool in ardour7-lua ardour7-export python3 timeout; do
    command -v "$tool" > /dev/null 2>&1 || missing+=("$tool")
done
[ -x "$scanner" ] || missing+=("$scanner")
[ -x "$renderer" ] || missing+=("$renderer")
if [ ${#missing[@]} -gt 0 ]; then
    fail "not installed: ${missing[*]} (Debian: apt-get install ardour python3; contorix-render: tools/build.sh)"
    finish
fi
echo "Ardour: $(ardour7-lua --version 2>&1 | head -n 1)"

work=$(mktemp -d "${TMPDIR:-/tmp}/contorix-ardour-midi.XXXXXX")
if [ "${CONTORIX_KEEP_WORK:-0}" = 1 ]; then
    echo "Scratch folder kept: $work"
else
    trap 'rm -rf "$work"' EXIT
fi

# The references: the envelope's cycle from its start on the same DC input (the Dummy generator's
# 0.5), as the plug-in's own renderer plays it with the mode and no notes.
python3 - "$work/dc.wav" "$record_seconds" << 'PY'
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(3); w.setframerate(48000)
    w.writeframes(int(0.5 * 8388607).to_bytes(3, "little", signed=True) * 2 * 48000 * int(sys.argv[2]))
PY
for mode in loop once; do
    [ $mode = once ] && flag=oneshot || flag=loop
    if ! "$renderer" "$work/dc.wav" --tempo $bpm --mode amp=$flag --block 1024 --quiet -o "$work/reference-$mode.wav" > "$work/reference-$mode.log" 2>&1; then
        fail "contorix-render could not render the $mode reference"; cat "$work/reference-$mode.log"; finish
    fi
done

analyse() {
    local out rc line seen_pass=0 seen_fail=0
    out=$(python3 "$here/analyse-notes.py" "$@" 2>&1)
    rc=$?
    while IFS= read -r line; do
        case $line in
            PASS:\ *) pass "$tag: ${line#PASS: }"; seen_pass=1 ;;
            FAIL:\ *) fail "$tag: ${line#FAIL: }"; seen_fail=1 ;;
            *) echo "$tag: $line" ;;
        esac
    done <<< "$out"
    if { [ $rc -ne 0 ] && [ $seen_fail -eq 0 ]; } || { [ $rc -eq 0 ] && [ $seen_pass -eq 0 ]; }; then
        fail "$tag: analyse-notes.py exited with $rc"
    fi
}

run_ardour() {
    local log=$1 limit=$2; shift 2
    { env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
        XDG_DATA_HOME="$home/.local/share" LV2_PATH="$lv2_path:$home/.lv2" \
        CONTORIX_SESSION_DIR="$session_dir" CONTORIX_SESSION_NAME=notes \
        timeout -k 5 "$limit" "$@" < /dev/null > "$log" 2>&1; } 2>> "$log"
}

run_lua() {
    local log=$1 script=$2; shift 2
    if run_ardour "$log" "$lua_timeout" env "$@" ardour7-lua "$here/$script" && grep -qx "LUA-OK" "$log"; then
        return 0
    fi
    echo "---- $log"; grep -v "^$" "$log" | tail -n 25; echo "----"
    return 1
}

# ardour7-export 7.3 now and then aborts or deadlocks with any session; up to five tries.
export_session() {
    local wav=$1 attempt rc
    for attempt in 1 2 3 4 5; do
        rm -f "$wav"
        run_ardour "$wav.log" "$export_timeout" ardour7-export -b 24 -o "$wav" "$session_dir" notes
        rc=$?
        [ $rc -eq 0 ] && [ -s "$wav" ] && return 0
        echo "note: ardour7-export attempt $attempt failed (rc $rc): $(tail -c 120 "$wav.log" | tr '\n' ' ')"
    done
    return 1
}

# Exports and analyses. Once in about twenty exports ardour7-export 7.3 delivered no note at all to
# a session that exported correctly before and after; an export whose analysis fails is therefore
# made once more, with a note saying so, and the second one counts. A plug-in that ignores notes,
# or restarts off them, fails both.
export_and_analyse() {
    local wav=$1 what=$2; shift 2
    if ! export_session "$wav"; then
        fail "$tag: exporting $what"
        return 1
    fi
    if ! python3 "$here/analyse-notes.py" "$wav" "$@" > "$wav.first-analysis" 2>&1; then
        echo "note: $tag: exporting $what again: the first export failed its analysis ($(grep -m 1 '^FAIL' "$wav.first-analysis"))"
        mv "$wav" "$wav.first"
        if ! export_session "$wav"; then
            fail "$tag: exporting $what"
            return 1
        fi
    fi
    analyse "$wav" "$@"
    return 0
}

# Checks that the state Ardour saved for Contorix gives the Amp unit (0) the mode number wanted.
check_saved_mode() {
    local want=$1 what=$2 got
    got=$(python3 "$here/contorix-state.py" session "$session_dir" notes 2>&1 | sed -n "s/^$fmt unit 0 mode //p")
    if [ "$got" = "$want" ]; then
        pass "$tag: $what holds the Amp unit's trigger mode $want"
    else
        fail "$tag: $what holds the Amp unit's trigger mode '${got:-none}', not $want"
    fi
}

test_run() {
    local fmt=$1 mode=$2 variant=$3
    local expect=$mode number label
    [ "$mode" = synced ] && expect=loop
    case $mode in loop) number=1 ;; once) number=2 ;; synced) number=0 ;; esac
    tag=$fmt:$mode${variant:+:$variant}
    local dir=$work/${tag//:/-}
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
    local start=$SECONDS bundle
    [ "$fmt" = vst3 ] && bundle=$vst3_bundle || bundle=$lv2_bundle
    if [ ! -d "$bundle" ]; then
        fail "$tag: no such bundle $bundle"
        return
    fi
    if [ "$fmt" = vst3 ]; then
        mkdir -p "$home/.vst3"
        cp -a "$bundle" "$home/.vst3/Contorix.vst3"
        if ! env HOME="$home" XDG_CACHE_HOME="$home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
                timeout -k 5 60 "$scanner" -f "$home/.vst3/Contorix.vst3" < /dev/null > "$dir/scan.log" 2>&1 \
            || ! grep -q "Found Plugin: Contorix" "$dir/scan.log"; then
            fail "$tag: the VST3 scanner did not find Contorix"; cat "$dir/scan.log"
            return
        fi
    else
        cp -a "$bundle" "$lv2_path/Contorix.lv2"
    fi

    label=""
    if [ "$fmt" = lv2 ]; then
        label="contorix-amp-$mode"
        if ! (session_dir=$dir/preset-session; run_lua "$dir/preset.log" make-preset.lua CONTORIX_PLUGIN_TYPE=lv2 CONTORIX_PRESET=contorix-base) \
            || ! python3 "$here/contorix-state.py" presets "$home" contorix-base 0 "$number=$label" > "$dir/presets.log" 2>&1; then
            fail "$tag: making the preset $label"; cat "$dir/presets.log" 2> /dev/null
            return
        fi
    fi

    local route=sidechain
    [ "$variant" = unrouted ] && route=none
    if ! run_lua "$dir/create.log" create-midi-session.lua CONTORIX_PLUGIN_TYPE="$fmt" CONTORIX_PRESET="$label" \
            CONTORIX_NOTES="$notes" CONTORIX_BPM="$bpm" CONTORIX_RECORD_SECONDS="$record_seconds" CONTORIX_MIDI_ROUTE="$route"; then
        fail "$tag: creating and recording the session"
        return
    fi
    grep "^LUA: note " "$dir/create.log" > "$dir/notes.txt"
    if [ "$fmt" = vst3 ] && ! python3 "$here/contorix-state.py" set-session "$session_dir" notes 0 "$number" > "$dir/set-mode.log" 2>&1; then
        fail "$tag: setting the trigger mode in the saved session"; cat "$dir/set-mode.log"
        return
    fi
    pass "$tag: session with $(grep -c . "$dir/notes.txt") notes, $(grep -o 'region Take1_DC.*' "$dir/create.log" | head -n 1)"
    check_saved_mode "$number" "the saved session"

    export_and_analyse "$dir/render.wav" "the session" "$dir/notes.txt" "$expect" "$cycle" "$work/reference-$expect.wav" || return

    if ! run_lua "$dir/reopen.log" reopen-session.lua CONTORIX_REALTIME_SECONDS="$record_seconds"; then
        fail "$tag: reopening, playing and saving the session"
        return
    fi
    # The take must start at the session's start with the file's first sample, so that its samples
    # line up with the notes' positions.
    local take at from
    read -r at from take <<< "$(sed -n 's/^LUA: capture at \([0-9]*\) from \([0-9]*\) of \(.*\)$/\1 \2 \3/p' "$dir/reopen.log")"
    if [ "${at:-}" != 0 ] || [ "${from:-}" != 0 ] || [ ! -s "${take:-}" ]; then
        fail "$tag: the real-time take is not a file from the session's start (at ${at:-?}, from ${from:-?}: ${take:-no file})"
    else
        tag="$tag real time" analyse "$take" "$dir/notes.txt" "$expect" "$cycle" "$work/reference-$expect.wav"
    fi
    check_saved_mode "$number" "the reopened and saved session"
    tag="$tag reopened" export_and_analyse "$dir/reopened.wav" "the reopened session" "$dir/notes.txt" "$expect" "$cycle" \
        "$work/reference-$expect.wav" || return
    echo "$tag: done in $((SECONDS - start)) s"
}

for run in $runs; do
    IFS=: read -r fmt mode variant <<< "$run"
    case $fmt:$mode:${variant:-} in
        vst3:loop:|vst3:once:|vst3:synced:|lv2:loop:|lv2:once:|lv2:synced:|*:loop:unrouted|*:once:unrouted)
            test_run "$fmt" "$mode" "${variant:-}" ;;
        *) fail "unknown run '$run'" ;;
    esac
done
finish
