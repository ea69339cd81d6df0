#!/usr/bin/env python3
"""Reads and writes the trigger mode inside Contorix states that Ardour keeps.

Contorix's trigger modes are part of its state, not host parameters, so a host sets one by loading
a state: a preset, or a saved session. These commands work on the files Ardour 7 writes.

  contorix-state.py presets HOME BASE_LABEL UNIT MODE=LABEL...
      BASE_LABEL is a user preset Ardour saved (Plugin:save_preset) for the VST3 and/or the LV2
      build under HOME (~/.vst3/presets/Contorix/Contorix/BASE_LABEL.vstpreset,
      ~/.lv2/Contorix_BASE_LABEL.lv2/). For each MODE=LABEL (MODE 0 host synced, 1 note loop,
      2 note one-shot, 3 free) writes a preset LABEL beside it: the same state with unit UNIT's
      trigger mode set to MODE (0 is Amp). Prints "wrote FORMAT preset LABEL (unit U mode M)".

  contorix-state.py set-session SESSION_DIR SESSION_NAME UNIT MODE
      Sets unit UNIT's trigger mode to MODE in the state of every Contorix instance the saved
      session holds, as if the plug-in had saved it so: what Ardour hands the plug-in when it
      loads the session. Prints "set FORMAT unit U mode M".

  contorix-state.py session SESSION_DIR SESSION_NAME
      Prints "unit U mode M" for every unit of every Contorix instance in the saved session, as
      the state Ardour stored for it (the VST3 chunk in the session file, or the LV2 state folder
      the session file names), prefixed by the format: "vst3 unit 0 mode 1".

Exits 1 with a message when a file is missing or holds no Contorix state.
"""

import base64
import os
import re
import sys
import xml.etree.ElementTree as ET

# JUCE's MemoryBlock::toBase64Encoding: "<bytes>." followed by 6-bit groups, least significant
# bit first, drawn from this alphabet. The LV2 build keeps its state in this form.
JUCE_ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
STATE_KEY = "https://contorix.example.org/plugins/contorix:StateString"
UNIT_RE = re.compile(rb'(<effect_(\d+)\b[^>]*?\bcycleMode=")(-?\d+)(")')


def fail(text):
    print(f"error: {text}", file=sys.stderr)
    sys.exit(1)


def juce_b64decode(text):
    size, _, chars = text.partition(".")
    value, bits = 0, 0
    for c in chars:
        value |= JUCE_ALPHABET.index(c) << bits
        bits += 6
    return value.to_bytes((bits + 7) // 8, "little")[:int(size)]


def juce_b64encode(data):
    value = int.from_bytes(data, "little")
    count = (len(data) * 8 + 5) // 6
    return f"{len(data)}." + "".join(JUCE_ALPHABET[(value >> (6 * i)) & 63] for i in range(count))


def unit_modes(state):
    return [(int(m.group(2)), int(m.group(3))) for m in UNIT_RE.finditer(state)]


def with_unit_mode(state, unit, mode):
    found = []

    def swap(m):
        if int(m.group(2)) != unit:
            return m.group(0)
        found.append(m)
        return m.group(1) + str(mode).encode() + m.group(4)

    changed = UNIT_RE.sub(swap, state)
    if len(found) != 1:
        fail(f"the state has {len(found)} settings for unit {unit}, not one")
    return changed


def lv2_state_string(ttl_text, path):
    m = re.search(re.escape("<" + STATE_KEY + ">") + r'\s*"([0-9]+\.[^"]*)"', ttl_text)
    if not m:
        fail(f"{path}: no Contorix state string")
    return m


def write_presets(home, base, unit, pairs):
    wrote = 0
    vst3_dir = os.path.join(home, ".vst3", "presets", "Contorix", "Contorix")
    vst3_base = os.path.join(vst3_dir, base + ".vstpreset")
    if os.path.exists(vst3_base):
        # The component state is the plug-in's own XML: a one-digit change keeps every offset in
        # the preset's chunk list valid.
        data = open(vst3_base, "rb").read()
        for mode, label in pairs:
            changed = with_unit_mode(data, unit, mode)
            if len(changed) != len(data):
                fail("the VST3 preset changed length")
            with open(os.path.join(vst3_dir, label + ".vstpreset"), "wb") as f:
                f.write(changed)
            print(f"wrote vst3 preset {label} (unit {unit} mode {mode})")
            wrote += 1

    lv2_base = os.path.join(home, ".lv2", f"Contorix_{base}.lv2")
    if os.path.isdir(lv2_base):
        ttl_path = os.path.join(lv2_base, base + ".ttl")
        ttl = open(ttl_path).read()
        manifest = open(os.path.join(lv2_base, "manifest.ttl")).read()
        m = lv2_state_string(ttl, ttl_path)
        state = juce_b64decode(m.group(1))
        if juce_b64encode(state) != m.group(1):
            fail(f"{ttl_path}: the state string does not encode back to itself")
        for mode, label in pairs:
            encoded = juce_b64encode(with_unit_mode(state, unit, mode))
            text = ttl[:m.start(1)] + encoded + ttl[m.end(1):]
            text = text.replace(f'rdfs:label "{base}"', f'rdfs:label "{label}"')
            bundle = os.path.join(home, ".lv2", f"Contorix_{label}.lv2")
            os.makedirs(bundle, exist_ok=True)
            with open(os.path.join(bundle, label + ".ttl"), "w") as f:
                f.write(text)
            with open(os.path.join(bundle, "manifest.ttl"), "w") as f:
                f.write(manifest.replace(f"<{base}.ttl>", f"<{label}.ttl>"))
            print(f"wrote lv2 preset {label} (unit {unit} mode {mode})")
            wrote += 1

    if wrote == 0:
        fail(f"no preset '{base}' under {home}")


def session_states(session_dir, name):
    """(kind, processor element, state bytes, writer) for every Contorix of the saved session."""
    path = os.path.join(session_dir, name + ".ardour")
    found = []
    for proc in ET.parse(path).getroot().iter("Processor"):
        if proc.get("name") != "Contorix":
            continue
        kind = proc.get("type")
        if kind == "vst3":
            chunk = proc.find("vst3/chunk")
            if chunk is None or not chunk.text:
                fail(f"{path}: Contorix (VST3) has no saved state")
            state = base64.b64decode(chunk.text.strip())

            def write(new, old=chunk.text.strip()):
                # The session file is changed in that one place only.
                text = open(path).read()
                if text.count(old) != 1:
                    fail(f"{path}: the VST3 state is not found once in the file")
                with open(path, "w") as f:
                    f.write(text.replace(old, base64.b64encode(new).decode()))
        elif kind == "lv2":
            node = proc.find("lv2")
            folder = os.path.join(session_dir, "plugins", proc.get("id"), node.get("state-dir", "") if node is not None else "")
            ttl_path = os.path.join(folder, "state.ttl")
            if not os.path.exists(ttl_path):
                fail(f"{path}: Contorix (LV2) has no saved state folder")
            text = open(ttl_path).read()
            m = lv2_state_string(text, ttl_path)
            state = juce_b64decode(m.group(1))

            def write(new, text=text, m=m, ttl_path=ttl_path):
                with open(ttl_path, "w") as f:
                    f.write(text[:m.start(1)] + juce_b64encode(new) + text[m.end(1):])
        else:
            continue
        found.append((kind, state, write))
    if not found:
        fail(f"{path}: no Contorix in the session")
    return found


def set_session_mode(session_dir, name, unit, mode):
    for kind, state, write in session_states(session_dir, name):
        write(with_unit_mode(state, unit, mode))
        print(f"set {kind} unit {unit} mode {mode}")


def session_modes(session_dir, name):
    for kind, state, _ in session_states(session_dir, name):
        modes = unit_modes(state)
        if not modes:
            fail(f"{session_dir}: the {kind} state of Contorix names no unit settings")
        for unit, mode in modes:
            print(f"{kind} unit {unit} mode {mode}")


def main(argv):
    if len(argv) >= 6 and argv[1] == "presets":
        pairs = []
        for item in argv[5:]:
            mode, _, label = item.partition("=")
            pairs.append((int(mode), label))
        write_presets(argv[2], argv[3], int(argv[4]), pairs)
    elif len(argv) == 6 and argv[1] == "set-session":
        set_session_mode(argv[2], argv[3], int(argv[4]), int(argv[5]))
    elif len(argv) == 4 and argv[1] == "session":
        session_modes(argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
