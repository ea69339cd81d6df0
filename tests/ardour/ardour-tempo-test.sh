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
session_name=tempo

. "$here/common.sh"
require_tools
make_work contorix-ardour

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
    local label="$fmt on a $track track$([ "$ramp" = 1 ] && echo ", tempo ramp")$([ "$meter" != 4/4 ] && echo ", $meter") ($bundle)"
    tag=$fmt${variant:+:$variant}
    prepare_home "$fmt" "$bundle" "$dir" || return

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
    [ "$ramp" = 1 ] || analyse analyse-export.py tempo "$dir/wet.wav" "$tempo_change" "$expected_period" "$period_after" "$period_tolerance"
    analyse analyse-export.py grid "$dir/wet.wav" "$dir/grid.txt"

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
    analyse analyse-export.py mix "$dir/mix.wav" "$dir/wet.wav" "$mix"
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
