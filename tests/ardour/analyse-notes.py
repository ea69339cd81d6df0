#!/usr/bin/env python3
"""Measures a render of Contorix on a DC input whose Amp stage is note-triggered.

  analyse-notes.py WAV NOTES MODE CYCLE [REFERENCE_WAV]

  NOTES holds the sample position of every note-on, one "LUA: note K at S" line each (as
  create-midi-session.lua prints them); MODE is "loop" or "once"; CYCLE is the envelope's cycle
  length in samples (quarter notes per cycle x 60 x rate / BPM).

REFERENCE_WAV (default: WAV itself) starts with the envelope's cycle played from its start, on the
same DC input and state: its first CYCLE samples are the template (contorix-render of the same mode
without notes gives one; a render started by a transport at a beat does too).
Before the first note the loop must follow the template from some phase (where the transport
started it) and the one-shot must hold the template's last value (it ended while the transport stood
still, and starting the transport does not replay it). From each note on, until the next, the
render must be that template again, started at the note (loop: repeated every CYCLE samples; once:
played once, then held at its last value). Checks:

  - the render is modulated;
  - every note restarts the envelope: the template fits best when started within
    OFFSET_TOLERANCE samples of the note (searched SEARCH samples either side, so a restart at
    the start or end of the note's block, or none at all, shows as an offset or a bad fit);
  - between notes the render follows the template (looping, or stopping and holding) to
    FIT_LIMIT of the depth, from SETTLE samples after each restart (the gain's smoothing) on; the
    stretch before the first note too (the loop from any phase, the one-shot holding);
  - no restart is a click: the first sample after a restart moves at most STEP_SHARE of the way
    from the old gain to the new one (the gain's smoothing; an unsmoothed jump moves all of it).

Only the standard library is used. Prints one PASS or FAIL line per check and the offsets of every
restart; exits 1 on any FAIL.
"""

import os
import sys

from checks import exit_code, read_first_channel, report

OFFSET_TOLERANCE = 1   # samples between a note and the restart it causes
SEARCH = 2048          # samples searched either side of each note (a block of 1024 and more)
SETTLE = 96            # samples after a restart left to the gain's smoothing
FIT_LIMIT = 0.01       # of the depth: largest difference from the template between notes
STEP_SHARE = 0.3       # the gain's smoothing moves 0.15 of the way per sample
COARSE = 29            # stride of the coarse fit


def read_notes(path):
    notes = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 5 and fields[:2] == ["LUA:", "note"] and fields[3] == "at":
                notes.append(int(fields[4]))
    return sorted(notes)


START = 1024 + SETTLE      # samples of the render's start left out of the fit
HOLD_RAMP = 1024 + SETTLE  # a finished one-shot glides to its held value over the rest of its block


class Template:
    """The envelope's cycle played from its start, extended by the mode: the loop repeats it (the
    first samples of a later cycle glide from the cycle's end, as the reference's first wrap
    does), the one-shot holds the value the reference settles at after its end."""

    def __init__(self, ref, cycle, mode):
        self.cycle = ref[:cycle]
        self.loop = mode == "loop"
        self.wrap = ref[cycle:cycle + SETTLE]
        self.held = ref[cycle + HOLD_RAMP]

    def at(self, k):
        if k < len(self.cycle):
            return self.cycle[k]
        if not self.loop:
            return self.held
        j = k % len(self.cycle)
        return self.wrap[j] if j < SETTLE else self.cycle[j]

    def skipped(self, k):
        """Samples left out of the fit: the one-shot's glide to its held value, whose length
        depends on where the host's block ends."""
        return not self.loop and len(self.cycle) <= k < len(self.cycle) + HOLD_RAMP


def misfit(x, template, start, first, last, stride=1):
    """Largest difference between x[start + k] and the template at k, k in [first, last)."""
    worst = 0.0
    for k in range(first, last, stride):
        if template.skipped(k):
            continue
        d = abs(x[start + k] - template.at(k))
        if d > worst:
            worst = d
    return worst


def squared_misfit(x, template, start, first, last, stride):
    return sum((x[start + k] - template.at(k)) ** 2 for k in range(first, last, stride) if not template.skipped(k))


def check(path, notes_path, mode, cycle, reference):
    x, rate = read_first_channel(path)
    ref = read_first_channel(reference)[0] if reference else x
    name = os.path.basename(path)
    notes = read_notes(notes_path)
    if mode not in ("loop", "once"):
        raise SystemExit(f"FAIL: mode '{mode}' is neither loop nor once")
    if not notes:
        report(False, f"{name}: no notes in {os.path.basename(notes_path)}")
        return
    tail = SETTLE
    if notes[0] < cycle + SETTLE + SEARCH or len(x) < notes[-1] + cycle + tail:
        report(False, f"{name}: the first note must come after the first cycle and its wrap ({cycle + SETTLE + SEARCH})"
               f" and the render ({len(x)} samples) last until the last note's cycle is over ({notes[-1] + cycle})")
        return
    steady = x[SETTLE:len(x) - SETTLE]
    low, high = min(steady), max(steady)
    depth = high - low
    report(depth > 0.05 * max(abs(high), abs(low), 1e-9),
           f"{name}: the output is modulated (min {low:.4f}, max {high:.4f}, rate {rate})")
    if depth <= 0.0:
        return

    if len(ref) < cycle + HOLD_RAMP + 1:
        report(False, f"{os.path.basename(reference)}: too short for a cycle and its end")
        return
    template = Template(ref, cycle, mode)
    # Before the first note. The loop runs from where the transport started it (the host's position:
    # the phase is the host-synced test's business, the mode's behaviour is this one's). The
    # one-shot has played its cycle while the transport stood still (the host runs plug-ins then
    # too) and the transport's start does not replay it: it holds its last value until a note comes.
    # The first block is left out: Ardour's export starts with the region's fade-in.
    span = notes[0] - SEARCH - SETTLE
    if mode == "loop":
        phase = min(range(0, SEARCH + 1), key=lambda p: squared_misfit(x, template, -p, START + p, span, 7))
        worst = misfit(x, template, -phase, START + phase, span)
        report(worst <= FIT_LIMIT * depth,
               f"{name}: before the first note the envelope loops from the transport's start (its cycle began"
               f" {phase} samples before the render; largest difference {100.0 * worst / depth:.3f} % of the depth)")
    else:
        worst = max(abs(v - template.held) for v in x[START:span])
        report(worst <= FIT_LIMIT * depth,
               f"{name}: before the first note the one-shot, ended while the transport stood still, holds its"
               f" last value {template.held:.4f} (largest difference {100.0 * worst / depth:.3f} % of the depth)")

    offsets, fits, steps = [], [], []
    ends = notes[1:] + [len(x) - SETTLE]
    for n, end in zip(notes, ends):
        last = min(end - n, len(x) - (n + SEARCH)) - SETTLE
        lo = max(1, n - SEARCH)
        hi = min(n + SEARCH, len(x) - last - 1)
        coarse = min(range(lo, hi + 1), key=lambda c: squared_misfit(x, template, c, SETTLE, last, COARSE))
        candidates = range(max(lo, coarse - 2 * COARSE), min(hi, coarse + 2 * COARSE) + 1)
        best = min(candidates, key=lambda c: squared_misfit(x, template, c, SETTLE, min(last, SETTLE + 4096), 1))
        offsets.append(best - n)
        fits.append(misfit(x, template, n, SETTLE, last))
        old, new = x[best - 1], x[best + SETTLE]
        jump = old - new
        steps.append((abs(x[best] - x[best - 1]), abs(jump)))

    print(f"offsets of the restarts from their notes, in samples: "
          + ", ".join(f"{n}: {o:+d}" for n, o in zip(notes, offsets)))
    off = [(n, o) for n, o in zip(notes, offsets) if abs(o) > OFFSET_TOLERANCE]
    report(not off,
           f"{name}: every note restarts the envelope on its sample ({len(notes)} notes; largest offset "
           f"{max(offsets, key=abs):+d}, tolerance {OFFSET_TOLERANCE}"
           + (f"; off: {', '.join(f'{n} by {o:+d}' for n, o in off[:5])}" if off else "") + ")")

    bad = [(n, f) for n, f in zip(notes, fits) if f > FIT_LIMIT * depth]
    report(not bad,
           f"{name}: from every note to the next the envelope {'loops' if mode == 'loop' else 'plays once, then holds'}"
           f" from its start (largest difference {100.0 * max(fits) / depth:.3f} % of the depth, limit "
           f"{100.0 * FIT_LIMIT:.1f} %" + (f"; off after {', '.join(str(n) for n, _ in bad[:5])}" if bad else "") + ")")

    sharp = [(n, s, j) for n, (s, j) in zip(notes, steps) if j > 0.01 * depth and s > STEP_SHARE * j]
    largest = max(s for s, _ in steps)
    report(not sharp,
           f"{name}: no restart jumps: the first sample moves at most {100.0 * STEP_SHARE:.0f} % of the way to"
           f" the new gain (largest step {100.0 * largest / depth:.2f} % of the depth"
           + (f"; jumps at {', '.join(f'{n} ({100.0 * s / j:.0f} %)' for n, s, j in sharp[:5])}" if sharp else "") + ")")


def main(argv):
    if len(argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    check(argv[1], argv[2], argv[3], int(argv[4]), argv[5] if len(argv) == 6 else None)
    return exit_code()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
