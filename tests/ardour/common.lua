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

-- Waits (up to five seconds) until the first count inputs of a new track are connected to the
-- capture ports, which a background thread does.
function common.wait_for_inputs(track, count)
	local function connected()
		for i = 0, count - 1 do
			if not track:input():nth(i):connected() then return false end
		end
		return true
	end
	for _ = 1, 50 do
		if connected() then return end
		ARDOUR.LuaAPI.usleep(100000)
	end
	common.fail("the track's inputs are not all connected")
end

-- Stops the transport and waits (up to ten seconds) until it stands and nothing records.
function common.stop_transport()
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	for _ = 1, 100 do
		ARDOUR.LuaAPI.usleep(100000)
		if Session:transport_stopped() and not Session:actively_recording() then return end
	end
	common.fail("the transport does not stop")
end

-- Arms a track and records for the given seconds from where the transport stands, in real time
-- (the Dummy backend paces its process thread by the clock), then stops; the track stays armed.
function common.record(track, seconds)
	track:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
	Session:maybe_enable_record(false)
	ARDOUR.LuaAPI.usleep(200000)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
	common.stop_transport()
end

return common
