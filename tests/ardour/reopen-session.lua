-- Run by ardour-midi-test.sh through ardour7-lua. Loads the saved session, prints the preset Ardour
-- says Contorix last loaded and how its MIDI side-chain input is fed, then plays the session from
-- its start for CONTORIX_REALTIME_SECONDS in real time with the track "Capture" recording DC's
-- output, and saves, so that Ardour asks the reopened plug-in for its state afresh. Prints where
-- the take landed ("LUA: capture at P from S of FILE": session position, offset into the file),
-- "LUA-OK" last.
io.stdout:setvbuf("line")
local dir     = assert(os.getenv("CONTORIX_SESSION_DIR"), "CONTORIX_SESSION_DIR not set")
local name    = assert(os.getenv("CONTORIX_SESSION_NAME"), "CONTORIX_SESSION_NAME not set")
local seconds = tonumber(os.getenv("CONTORIX_REALTIME_SECONDS") or "8")

local common = dofile(assert(os.getenv("CONTORIX_SCRIPTS"), "CONTORIX_SCRIPTS not set") .. "/common.lua")
local fail = common.fail

common.start_dummy_engine(48000, true)
if not load_session(dir, name) then fail("cannot load the session") end

local track, proc = common.contorix_on_dc()
local insert = proc:to_insert()
print("LUA: last preset " .. insert:plugin(0):last_preset().label)
local sidechain = insert:sidechain_input()
if sidechain:isnil() or sidechain:midi(0):isnil() then
	print("LUA: Contorix has no MIDI side-chain input")
else
	print("LUA: " .. sidechain:midi(0):name() .. " connected to Notes: " .. tostring(sidechain:midi(0):connected_to("Notes/midi_out 1"))
	      .. ", Contorix's MIDI input reads MIDI buffer " .. insert:input_map(0):get(ARDOUR.DataType("midi"), 0))
end

local capture = Session:route_by_name("Capture"):to_track()
if capture:isnil() then fail("the session has no track 'Capture'") end
-- The plug-in runs while the transport stands still: a one-shot started by the load has long
-- ended when the transport starts.
ARDOUR.LuaAPI.usleep(1000000)
Session:goto_start(false)
ARDOUR.LuaAPI.usleep(500000)
common.record(capture, seconds)
Session:disable_record(false, false)
-- Disarmed before saving: the change reaches the track in a later process cycle, and an export of a
-- session with an armed track works differently (Ardour then keeps every track's input from its
-- plug-ins; the side-chain is not affected, but the export must show the session as a user has it).
capture:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
for _ = 1, 50 do
	if capture:rec_enable_control():get_value() == 0 then break end
	ARDOUR.LuaAPI.usleep(100000)
end
if capture:rec_enable_control():get_value() ~= 0 then fail("Capture stays armed") end
local takes = 0
for r in capture:playlist():region_list():iter() do
	takes = takes + 1
	local file = r:source(0):to_filesource()
	if file:isnil() then fail("the take on Capture has no file") end
	print("LUA: capture at " .. r:position():samples() .. " from " .. r:start():samples() .. " of " .. file:path())
end
if takes ~= 1 then fail("expected one take on Capture, found " .. takes) end

Session:save_state("", false, false, false, false, false)
close_session()
print("LUA-OK")
