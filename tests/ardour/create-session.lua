-- Run by ardour-tempo-test.sh through ardour7-lua. Creates a 48 kHz session at CONTORIX_BPM (changing
-- to CONTORIX_BPM_AFTER at sample CONTORIX_TEMPO_CHANGE when both are set; with CONTORIX_RAMP=1 the
-- tempo ramps from the first to the second instead of stepping) in the meter CONTORIX_METER (default
-- "4/4") with one audio track fed by the Dummy backend's DC generator, inserts Contorix
-- (CONTORIX_PLUGIN_TYPE "vst3" or "lv2") on it, records CONTORIX_RECORD_SECONDS of the input and
-- saves. Prints the sample position of every quarter note it recorded ("LUA: beat K at S"), as the
-- tempo map gives them, and "LUA-OK" last.
local dir     = assert(os.getenv("CONTORIX_SESSION_DIR"), "CONTORIX_SESSION_DIR not set")
local name    = assert(os.getenv("CONTORIX_SESSION_NAME"), "CONTORIX_SESSION_NAME not set")
local kind    = assert(os.getenv("CONTORIX_PLUGIN_TYPE"), "CONTORIX_PLUGIN_TYPE not set")
local bpm     = tonumber(os.getenv("CONTORIX_BPM") or "100")
local bpmAfter = tonumber(os.getenv("CONTORIX_BPM_AFTER") or "0")
local changeAt = tonumber(os.getenv("CONTORIX_TEMPO_CHANGE") or "0")
local seconds = tonumber(os.getenv("CONTORIX_RECORD_SECONDS") or "4.5")
local inputs  = tonumber(os.getenv("CONTORIX_TRACK_INPUTS") or "2")
local ramp    = os.getenv("CONTORIX_RAMP") == "1"
local meter   = os.getenv("CONTORIX_METER") or "4/4"
local rate    = 48000

local common = dofile(assert(os.getenv("CONTORIX_SCRIPTS"), "CONTORIX_SCRIPTS not set") .. "/common.lua")
local fail = common.fail

common.start_dummy_engine(rate, true)

if not create_session(dir, name, rate) then fail("cannot create the session") end

local divisions, noteValue = meter:match("^(%d+)/(%d+)$")
if not divisions then fail("CONTORIX_METER '" .. meter .. "' is not a meter such as 6/8") end

-- The meter first: the map keeps a later tempo at the bar and beat its position had when it was set.
local tm = Temporal.TempoMap.fetch_writable()
tm:set_meter(Temporal.Meter(tonumber(divisions), tonumber(noteValue)), Temporal.timepos_t(0))
local first = tm:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
if bpmAfter > 0 and changeAt > 0 then
	tm:set_tempo(Temporal.Tempo(bpmAfter, bpmAfter, 4), Temporal.timepos_t(changeAt))
	-- A ramped tempo runs into the next one.
	if ramp and not tm:set_ramped(first, true) then fail("cannot ramp the first tempo") end
end
Temporal.TempoMap.update(tm)
local tempo = Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0))
if math.abs(tempo - bpm) > 1e-6 then fail("tempo is " .. tempo .. " after setting " .. bpm) end
print("LUA: tempo " .. tempo)
if bpmAfter > 0 and changeAt > 0 then
	local later = Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(changeAt + rate))
	if math.abs(later - bpmAfter) > 1e-6 then fail("tempo a second after " .. changeAt .. " is " .. later .. " after setting " .. bpmAfter) end
	local before = Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(changeAt - 1))
	if not ramp and math.abs(before - bpm) > 1e-6 then fail("tempo just before " .. changeAt .. " is " .. before .. ", not " .. bpm) end
	print("LUA: tempo " .. later .. (ramp and " a second after sample " or " from sample ") .. changeAt)
end
if ramp then
	local halfway = Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(changeAt // 2))
	if not (halfway > bpm + 1 and halfway < bpmAfter - 1) then fail("no ramp: the tempo halfway is " .. halfway) end
	print("LUA: tempo " .. halfway .. " at sample " .. changeAt // 2 .. ", ramping")
end
print("LUA: meter " .. meter)

local tracks = Session:new_audio_track(inputs, 2, nil, 1, "DC", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
if track:isnil() then fail("cannot create the audio track") end

local ptype = (kind == "vst3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Contorix", ptype, "")
if proc:isnil() then fail("Ardour does not know Contorix as " .. kind) end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot insert Contorix") end
print("LUA: inserted " .. proc:display_name() .. " on a " .. inputs .. "-input track")

common.wait_for_inputs(track, inputs)

common.record(track, seconds)
track:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
Session:disable_record(false, false)

local regions = 0
for r in track:playlist():region_list():iter() do
	regions = regions + 1
	print("LUA: region " .. r:name() .. " at " .. r:position():samples() .. ", " .. r:length():samples() .. " samples")
end
if regions ~= 1 then fail("expected one recorded region, found " .. regions) end

-- The quarter notes as the tempo map places them, up to a second past the recording.
local map = Temporal.TempoMap.read()
for beat = 0, 1000 do
	local at = map:sample_at_beats(Temporal.Beats(beat, 0))
	if at > (seconds + 1) * rate then break end
	print("LUA: beat " .. beat .. " at " .. at)
end

Session:save_state("", false, false, false, false, false)
close_session()
print("LUA-OK")
