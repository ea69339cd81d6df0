-- Run by ardour-midi-test.sh through ardour7-lua. Creates a 48 kHz session at CONTORIX_BPM with an
-- audio track "DC" fed by the Dummy backend's DC generator, Contorix (CONTORIX_PLUGIN_TYPE "vst3" or
-- "lv2") on it with the user preset CONTORIX_PRESET loaded (which sets its trigger mode), and a
-- MIDI track "Notes" whose output feeds a MIDI side-chain input of Contorix's insert
-- (CONTORIX_MIDI_ROUTE "sidechain", the default; "none" leaves Contorix without notes, to see what
-- the analysis makes of that). Records CONTORIX_RECORD_SECONDS on both tracks (a few notes played
-- into "Notes" through Ardour's virtual keyboard port, so that Ardour makes a MIDI region), then
-- replaces the region's notes with one per sample position in CONTORIX_NOTES (comma-separated; each
-- must fall on a whole tick of the tempo map), adds the audio track "Capture" that records DC's
-- output when reopen-session.lua plays the session in real time, and saves.
-- Prints where the tempo map puts every note ("LUA: note K at S"), "LUA-OK" last.
--
-- Why a side-chain: an audio track plays its region from disk, and Ardour 7.3 then drops what
-- arrives on the track's own MIDI input before the plug-ins see it, in every export and, unless the
-- track's monitoring is "Cue", in real time too. A side-chain input belongs to the plug-in insert,
-- not to the track, so its notes reach the plug-in whatever the track monitors.
io.stdout:setvbuf("line")
local dir     = assert(os.getenv("CONTORIX_SESSION_DIR"), "CONTORIX_SESSION_DIR not set")
local name    = assert(os.getenv("CONTORIX_SESSION_NAME"), "CONTORIX_SESSION_NAME not set")
local kind    = assert(os.getenv("CONTORIX_PLUGIN_TYPE"), "CONTORIX_PLUGIN_TYPE not set")
local preset  = os.getenv("CONTORIX_PRESET") or ""
local notes   = assert(os.getenv("CONTORIX_NOTES"), "CONTORIX_NOTES not set")
local bpm     = tonumber(os.getenv("CONTORIX_BPM") or "120")
local seconds = tonumber(os.getenv("CONTORIX_RECORD_SECONDS") or "8")
local route   = os.getenv("CONTORIX_MIDI_ROUTE") or "sidechain"
local common = dofile(assert(os.getenv("CONTORIX_SCRIPTS"), "CONTORIX_SCRIPTS not set") .. "/common.lua")
local fail = common.fail
if route ~= "sidechain" and route ~= "none" then fail("CONTORIX_MIDI_ROUTE must be sidechain or none, not " .. route) end
local noteTicks = 120   -- every note lasts 120 ticks (a sixteenth of a quarter note)
local rate    = 48000

common.start_dummy_engine(rate, true)
if not create_session(dir, name, rate) then fail("cannot create the session") end

local tm = Temporal.TempoMap.fetch_writable()
tm:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tm)
print("LUA: tempo " .. Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0)))

-- The audio track and Contorix, its trigger mode set by loading a preset as a host does.
local track = Session:new_audio_track(2, 2, nil, 1, "DC", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
if track:isnil() then fail("cannot create the audio track") end
local ptype = (kind == "vst3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Contorix", ptype, "")
if proc:isnil() then fail("Ardour does not know Contorix as " .. kind) end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot insert Contorix") end
local plugin = proc:to_insert():plugin(0)
if preset ~= "" then
	local record = plugin:preset_by_label(preset)
	if not record or not record.valid then fail("Ardour lists no preset '" .. preset .. "' for Contorix (" .. kind .. ")") end
	if not plugin:load_preset(record) then fail("Ardour could not load the preset " .. preset) end
	print("LUA: loaded preset " .. plugin:last_preset().label .. " into Contorix (" .. kind .. ")")
end

-- The notes' way in: a MIDI input on the audio track, fed by the MIDI track's output.
local midiTrack = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
                                         ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1), false,
                                         ARDOUR.PluginInfo(), nil, nil, 1, "Notes",
                                         ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal,
                                         true, false):front()
if midiTrack:isnil() then fail("cannot create the MIDI track") end

common.wait_for_inputs(track, 2)

midiTrack:output():disconnect_all(nil)
local MIDI = ARDOUR.DataType("midi")
if route == "sidechain" then
	-- A side-chain IO on Contorix's insert with one MIDI port, fed by the MIDI track; the insert's
	-- input map then routes that port to the plug-in's MIDI input. The insert's MIDI buffers are
	-- the track's own (none here) followed by the side-chain's.
	local insert = proc:to_insert()
	if not track:add_sidechain(proc) then fail("cannot add a side-chain input to Contorix") end
	local sidechain = insert:sidechain_input()
	if sidechain:isnil() then fail("Contorix's insert has no side-chain input") end
	if sidechain:add_port("", nil, MIDI) ~= 0 then fail("cannot add a MIDI port to the side-chain input") end
	local midiIn = sidechain:midi(0)
	if midiIn:isnil() then fail("the side-chain input has no MIDI port") end
	if midiTrack:output():nth(0):connect(midiIn:name()) ~= 0 then fail("cannot connect Notes to " .. midiIn:name()) end
	local buffer = track:n_inputs():n_midi()
	local map = insert:input_map(0)
	map:set(MIDI, 0, buffer)
	insert:set_input_map(0, map)
	if insert:input_map(0):get(MIDI, 0) ~= buffer then fail("the insert's input map does not route MIDI buffer " .. buffer .. " to Contorix") end
	print("LUA: " .. midiTrack:output():nth(0):name() .. " feeds " .. midiIn:name() .. ", MIDI buffer " .. buffer .. " of the insert")
else
	print("LUA: Contorix has no MIDI input routed")
end

-- Ardour makes a MIDI region only for a take with events in it: play a few through the virtual
-- keyboard port while recording.
local keyboard = nil
local _, found = Session:engine():get_ports(ARDOUR.DataType("midi"), ARDOUR.PortList())
for p in found[2]:iter() do
	if p:name() == "x-virtual-keyboard" then keyboard = p:to_asyncmidiport() end
end
if keyboard == nil or keyboard:isnil() then fail("no virtual keyboard port") end
midiTrack:input():disconnect_all(nil)
if midiTrack:input():nth(0):connect(keyboard:name()) ~= 0 then fail("cannot connect the virtual keyboard to Notes") end
local parser = ARDOUR.RawMidiParser()
local function send(bytes)
	for _, b in ipairs(bytes) do
		if parser:process_byte(b) then keyboard:write(parser:midi_buffer(), parser:buffer_size(), 0) end
	end
end

track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
midiTrack:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
Session:maybe_enable_record(false)
ARDOUR.LuaAPI.usleep(200000)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
for _ = 1, 3 do
	ARDOUR.LuaAPI.usleep(400000)
	send({0x90, 48, 64})
	ARDOUR.LuaAPI.usleep(100000)
	send({0x80, 48, 0})
end
ARDOUR.LuaAPI.usleep(math.floor((seconds - 1.5) * 1e6))
common.stop_transport()
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
midiTrack:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)
midiTrack:input():disconnect_all(nil)

local function only_region(t)
	local list, count = nil, 0
	for r in t:playlist():region_list():iter() do
		count = count + 1
		list = r
		print("LUA: region " .. r:name() .. " at " .. r:position():samples() .. ", " .. r:length():samples() .. " samples, from "
		      .. r:start():samples() .. " of its source")
	end
	if count ~= 1 then fail("expected one region on " .. t:name() .. ", found " .. count) end
	return list
end
local audioRegion = only_region(track)
local midiRegion = only_region(midiTrack):to_midiregion()
if midiRegion:isnil() then fail("the MIDI track's region is not a MIDI region") end
if midiRegion:start():samples() ~= 0 then fail("the MIDI region does not start at its source's start") end

-- Our notes replace the recorded ones. Model times count from the region's start, in beats.
local map = Temporal.TempoMap.read()
local origin = map:quarters_at(midiRegion:position())
local model = midiRegion:model()
local diff = model:new_note_diff_command("Contorix test notes")
for note in ARDOUR.LuaAPI.note_list(model):iter() do diff:remove(note) end
local wanted = {}
for s in notes:gmatch("[^,%s]+") do wanted[#wanted + 1] = tonumber(s) end
for _, s in ipairs(wanted) do
	local beats = map:quarters_at(Temporal.timepos_t(s)) - origin
	diff:add(ARDOUR.LuaAPI.new_noteptr(0, beats, Temporal.Beats(0, noteTicks), 60, 100))
end
model:apply_command(Session, diff)

-- Where the tempo map puts every note of the region, against the positions asked for.
local placed = {}
for note in ARDOUR.LuaAPI.note_list(model):iter() do
	placed[#placed + 1] = map:sample_at_beats(origin + note:time()) + midiRegion:position():samples()
end
table.sort(placed)
if #placed ~= #wanted then fail(#placed .. " notes in the region, " .. #wanted .. " asked for") end
for k, s in ipairs(placed) do
	if s ~= wanted[k] then fail("note " .. k .. " lands at " .. s .. ", not " .. wanted[k] .. " (not on a whole tick?)") end
	if s >= midiRegion:position():samples() + midiRegion:length():samples() then fail("note " .. k .. " is past the MIDI region") end
	print("LUA: note " .. k .. " at " .. s)
end

-- The track that records DC's output when the session is played in real time (reopen-session.lua);
-- its own output goes nowhere, so that exports hold DC alone.
local capture = Session:new_audio_track(2, 2, nil, 1, "Capture", ARDOUR.PresentationInfo.max_order,
                                        ARDOUR.TrackMode.Normal, true):front()
if capture:isnil() then fail("cannot create the track Capture") end
ARDOUR.LuaAPI.usleep(300000)
capture:input():disconnect_all(nil)
capture:output():disconnect_all(nil)
for c = 0, 1 do
	if capture:input():audio(c):connect(track:output():audio(c):name()) ~= 0 then fail("cannot connect DC's output to Capture") end
end

Session:save_state("", false, false, false, false, false)
close_session()
print("LUA-OK")
