#!/usr/bin/env python3
"""Measures an exported Ardour render of Contorix on a DC input.

  analyse-export.py period WAV EXPECTED TOLERANCE
      The repetition period of the first channel, in samples, must be EXPECTED +- TOLERANCE, and
      the signal must actually be modulated (a plain DC, e.g. a bypassed plug-in, fails).

  analyse-export.py tempo WAV CHANGE PERIOD_BEFORE PERIOD_AFTER TOLERANCE
      The session's tempo changes at sample CHANGE, on a beat. The first channel must repeat every
      PERIOD_BEFORE +- TOLERANCE samples before the change and every PERIOD_AFTER +- TOLERANCE after
      it, and the first cycle after the change must already be the new tempo's: equal to the cycle
      two periods later to 1 % of the modulation depth (its first and last 1024 samples aside,
      where the envelope glides across the cycle's start). An export is processed faster than real
      time, so a plug-in that takes up a new tempo a few milliseconds of wall time late plays the
      old one for many blocks.

  analyse-export.py grid WAV GRID
      GRID holds the sample position of each quarter note of the session, one "LUA: beat K at S"
      line each, as the session's own tempo map gives them (ramps and meters included). With the
      default preset the envelope falls sharply at the start of every cycle and rises smoothly over
      the rest, one cycle per quarter note. At every quarter note the output must fall through the
      middle of its range within EDGE_TOLERANCE samples of the grid, and between those falls
      (GLIDE samples either side left out) no sample may step from the last by more than
      STEP_LIMIT of the depth: an envelope that runs at another pace than the positions and is
      put back at each block's position steps there.

  analyse-export.py mix WAV REFERENCE_WAV MIX
      WAV is a render of the same session as REFERENCE_WAV (rendered fully wet) with the plug-in's
      "mix" at MIX. Since out = (1 - mix) * dry + mix * wet and the dry input is constant, WAV must
      equal a + MIX * REFERENCE sample for sample; the fitted slope must be MIX.

Only the standard library is used. Prints one PASS or FAIL line per check; exits 1 on any FAIL.
"""

import math
import os
import operator
import sys

from checks import exit_code, read_first_channel, report

EDGE = 2400          # samples skipped at either end (region fades, transport start)
DECIMATION = 16      # coarse search step


def correlation(x, lag):
    """Normalised correlation of x with itself shifted by lag (x has zero mean)."""
    a, b = x[:len(x) - lag], x[lag:]
    num = sum(map(operator.mul, a, b))
    den = math.sqrt(sum(map(operator.mul, a, a)) * sum(map(operator.mul, b, b)))
    return num / den if den > 0.0 else 0.0


def measure_period(x, lo, hi):
    """The lag in [lo, hi] at which x best repeats, to a fraction of a sample, and its correlation."""
    coarse = [sum(x[i:i + DECIMATION]) / DECIMATION for i in range(0, len(x) - DECIMATION + 1, DECIMATION)]
    best = max(range(lo // DECIMATION, hi // DECIMATION + 1), key=lambda k: correlation(coarse, k))
    centre = best * DECIMATION
    lags = range(max(1, centre - 2 * DECIMATION), centre + 2 * DECIMATION + 1)
    values = {lag: correlation(x, lag) for lag in lags}
    peak = max(values, key=values.get)
    if peak - 1 in values and peak + 1 in values:
        left, mid, right = values[peak - 1], values[peak], values[peak + 1]
        bend = left - 2.0 * mid + right
        offset = 0.5 * (left - right) / bend if bend < 0.0 else 0.0
    else:
        offset = 0.0
    return peak + offset, values[peak]


def steady_section(samples, path):
    if len(samples) < 4 * EDGE + 1:
        raise SystemExit(f"FAIL: {path}: only {len(samples)} samples")
    return samples[EDGE:len(samples) - EDGE]


def check_period(path, expected, tolerance):
    samples, rate = read_first_channel(path)
    path = os.path.basename(path)
    check_section_period(steady_section(samples, path), rate, path, expected, tolerance)


def check_section_period(x, rate, path, expected, tolerance):
    low, high = min(x), max(x)
    mean = sum(x) / len(x)
    depth = high - low
    report(depth > 0.05 * max(abs(high), abs(low), 1e-9),
           f"{path}: the output is modulated (min {low:.4f}, max {high:.4f}, rate {rate})")
    if depth <= 0.0:
        report(False, f"{path}: no period to measure in a constant signal")
        return
    centred = [v - mean for v in x]
    # The search range holds the expected period and the 120 BPM one (24000 samples at 48 kHz)
    # but neither's double or half.
    lo, hi = int(expected * 0.6), int(expected * 1.4)
    if len(centred) < 2 * hi:
        report(False, f"{path}: too short ({len(x)} samples) to see two periods of up to {hi}")
        return
    period, r = measure_period(centred, lo, hi)
    report(r > 0.95, f"{path}: repeats cleanly (correlation {r:.4f} at lag {period:.1f})")
    report(abs(period - expected) <= tolerance,
           f"{path}: period {period:.1f} samples, expected {expected} +- {tolerance}"
           f" ({60.0 * rate / period:.2f} BPM for one cycle per beat)")


GLIDE = 1024         # samples either side of a cycle's start left out of the cycle comparison


def check_tempo_change(path, change, before, after, tolerance):
    samples, rate = read_first_channel(path)
    path = os.path.basename(path)
    steady_section(samples, path)
    if len(samples) - EDGE < change + 3 * after:
        report(False, f"{path}: too short ({len(samples)} samples) for three cycles after the change at {change}")
        return
    check_section_period(samples[EDGE:change], rate, f"{path} before the change", before, tolerance)
    x = samples[change:len(samples) - EDGE]
    check_section_period(x, rate, f"{path} after the change", after, tolerance)
    depth = max(x) - min(x)
    if depth <= 0.0:
        return
    worst = max(abs(x[t] - x[t + 2 * after]) for t in range(GLIDE, after - GLIDE))
    report(worst <= 0.01 * depth,
           f"{path}: the first cycle after the change is the new tempo's (largest difference from the"
           f" cycle two later {worst:.5f}, {100.0 * worst / depth:.2f} % of the depth {depth:.4f})")


EDGE_TOLERANCE = 64  # samples between a cycle's fall and its quarter note on the grid
STEP_LIMIT = 0.001   # of the depth: the steepest smooth rise moves 0.0002 of it per sample at 150 BPM


def read_grid(path):
    grid = []
    with open(path) as f:
        for line in f:
            fields = line.split()
            if len(fields) == 5 and fields[:2] == ["LUA:", "beat"] and fields[3] == "at":
                grid.append(float(fields[4]))
    return grid


def check_grid(path, grid_path):
    samples, rate = read_first_channel(path)
    path = os.path.basename(path)
    steady_section(samples, path)
    grid = [g for g in read_grid(grid_path) if EDGE <= g <= len(samples) - EDGE]
    if len(grid) < 4:
        report(False, f"{path}: only {len(grid)} quarter notes of {os.path.basename(grid_path)} inside the render")
        return
    x = samples[EDGE:len(samples) - EDGE]
    low, high = min(x), max(x)
    depth, middle = high - low, 0.5 * (low + high)
    if depth <= 0.05 * max(abs(high), abs(low), 1e-9):
        report(False, f"{path}: the output is not modulated (min {low:.4f}, max {high:.4f})")
        return

    offsets = []
    for g in grid:
        start, end = int(g) - GLIDE, min(int(g) + GLIDE, len(samples) - 1)
        fall = next((i - 1 + (samples[i - 1] - middle) / (samples[i - 1] - samples[i])
                     for i in range(start + 1, end + 1) if samples[i - 1] >= middle > samples[i]), None)
        offsets.append(None if fall is None else fall - g)
    missing = [g for g, o in zip(grid, offsets) if o is None]
    found = [o for o in offsets if o is not None]
    worst_edge = max(found, key=abs) if found else 0.0
    report(not missing and abs(worst_edge) <= EDGE_TOLERANCE,
           f"{path}: every cycle falls on its quarter note ({len(grid)} of them, from sample {grid[0]:.0f}"
           f" to {grid[-1]:.0f}; the farthest fall {worst_edge:+.1f} samples off, tolerance {EDGE_TOLERANCE}"
           + (f"; no fall near {', '.join(f'{g:.0f}' for g in missing[:4])}" if missing else "") + ")")

    worst_step, where = 0.0, 0
    for a, b in zip(grid, grid[1:]):
        for i in range(int(a) + GLIDE, int(b) - GLIDE):
            step = abs(samples[i + 1] - samples[i])
            if step > worst_step:
                worst_step, where = step, i + 1
    report(worst_step <= STEP_LIMIT * depth,
           f"{path}: no steps between the falls (largest {worst_step:.6f} at sample {where},"
           f" {100.0 * worst_step / depth:.3f} % of the depth {depth:.4f}, limit {100.0 * STEP_LIMIT:.1f} %)")


def check_mix(path, reference, mix):
    y, _ = read_first_channel(path)
    x, _ = read_first_channel(reference)
    path, reference = os.path.basename(path), os.path.basename(reference)
    n = min(len(x), len(y))
    x, y = steady_section(x[:n], reference), steady_section(y[:n], path)
    mx, my = sum(x) / len(x), sum(y) / len(y)
    sxx = sum((v - mx) ** 2 for v in x)
    if sxx <= 0.0:
        report(False, f"{reference}: the fully wet reference is not modulated")
        return
    slope = sum((a - mx) * (b - my) for a, b in zip(x, y)) / sxx
    offset = my - slope * mx
    worst = max(abs(b - (offset + slope * a)) for a, b in zip(x, y))
    depth = max(x) - min(x)
    report(abs(slope - mix) <= 0.02,
           f"{path}: modulation depth {slope:.4f} of the fully wet render's, expected mix {mix}")
    report(worst <= 0.02 * depth,
           f"{path}: matches {offset:.4f} + {slope:.4f} x the fully wet render"
           f" (largest deviation {worst:.5f}, depth {depth:.4f})")


def main(argv):
    if len(argv) == 5 and argv[1] == "period":
        check_period(argv[2], int(argv[3]), float(argv[4]))
    elif len(argv) == 7 and argv[1] == "tempo":
        check_tempo_change(argv[2], int(argv[3]), int(argv[4]), int(argv[5]), float(argv[6]))
    elif len(argv) == 4 and argv[1] == "grid":
        check_grid(argv[2], argv[3])
    elif len(argv) == 5 and argv[1] == "mix":
        check_mix(argv[2], argv[3], float(argv[4]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return exit_code()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
