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
#     audio track recording DC's output, and saves; the take must pass the same analysis, and the
#     state Ardour then keeps must hold the mode. (An export of the session saved after this
#     reopening delivers no note at all in about one export in ten, and not to Contorix alone: a Lua
#     DSP marking each note it receives, put in Contorix's place with the same side-chain, loses
#     them all just as often, and none while the capture track's take is removed from the session.
#     That export is not checked.)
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
session_name=notes

. "$here/common.sh"
require_tools "$renderer"
make_work contorix-ardour-midi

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
    local start=$SECONDS bundle
    [ "$fmt" = vst3 ] && bundle=$vst3_bundle || bundle=$lv2_bundle
    prepare_home "$fmt" "$bundle" "$dir" || return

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

    if ! export_session "$dir/render.wav"; then
        fail "$tag: exporting the session"
        return
    fi
    analyse analyse-notes.py "$dir/render.wav" "$dir/notes.txt" "$expect" "$cycle" "$work/reference-$expect.wav"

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
        tag="$tag real time" analyse analyse-notes.py "$take" "$dir/notes.txt" "$expect" "$cycle" "$work/reference-$expect.wav"
    fi
    check_saved_mode "$number" "the reopened and saved session"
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
