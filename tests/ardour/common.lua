-- What the session scripts share; each loads it with
--   local common = dofile(assert(os.getenv("CONTORIX_SCRIPTS"), "CONTORIX_SCRIPTS not set") .. "/common.lua")
-- (common.sh's run_lua sets CONTORIX_SCRIPTS to this folder).
local common = {}

-- Ends the script with a message the driver shows.
function common.fail(msg) print("LUA-FAIL: " .. msg); os.exit(1) end

-- Starts Ardour's Dummy backend at rate (listed only when the config sets hide-dummy-backend to 0).
-- Its "devices" are signal generators that feed every capture port; with dc, the constant 0.5.
function common.start_dummy_engine(rate, dc)
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	if not backend then common.fail("no 'None (Dummy)' audio backend (hide-dummy-backend must be 0)") end
	if dc and backend:set_device_name("DC -6dBFS (+.5)") ~= 0 then common.fail("cannot select the DC generator") end
	backend:set_sample_rate(rate)
	if dc then backend:set_buffer_size(1024) end
	if AudioEngine:start(false) ~= 0 then common.fail("cannot start the audio engine") end
end

-- The track named "DC" of the loaded session and its first plug-in, which must be Contorix.
function common.contorix_on_dc()
	local track = Session:route_by_name("DC")
	if track:isnil() then common.fail("the session has no track 'DC'") end
	local proc = track:nth_plugin(0)
	if proc:isnil() or proc:display_name() ~= "Contorix" then common.fail("Contorix is not the track's first plug-in") end
	return track, proc
end

return common
