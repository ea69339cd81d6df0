-- Run by ardour-tempo-test.sh through ardour7-lua. Loads the saved session and, with CONTORIX_MIX
-- set, sets Contorix's "mix" parameter to it and saves; either way prints the value of Ardour's
-- control for it as "LUA: mix VALUE", then "LUA-OK".
local dir  = assert(os.getenv("CONTORIX_SESSION_DIR"), "CONTORIX_SESSION_DIR not set")
local name = assert(os.getenv("CONTORIX_SESSION_NAME"), "CONTORIX_SESSION_NAME not set")
local want = os.getenv("CONTORIX_MIX")

local common = dofile(assert(os.getenv("CONTORIX_SCRIPTS"), "CONTORIX_SCRIPTS not set") .. "/common.lua")
local fail = common.fail

common.start_dummy_engine(48000, false)
if not load_session(dir, name) then fail("cannot load the session") end

local track, proc = common.contorix_on_dc()

-- The parameter is found by the label the plug-in gives it. A VST3 parameter is a plug-in control;
-- an LV2 one is a plug-in property (patch:Parameter), so both kinds of control are searched.
local automatable = proc:to_automatable()
local control = nil
for param in automatable:all_automatable_params():iter() do
	local ac = automatable:automation_control(param, false)
	if not ac:isnil() and ac:desc().label == "mix" then
		control = ac
		break
	end
end
if control == nil or control:isnil() then fail("Contorix has no input parameter labelled 'mix'") end

if want then
	control:set_value(tonumber(want), PBD.GroupControlDisposition.NoGroup)
	-- An LV2 property reaches the plug-in as a message in its next process cycle.
	ARDOUR.LuaAPI.usleep(500000)
	Session:save_state("", false, false, false, false, false)
end
print(string.format("LUA: mix %.6f", control:get_value()))
close_session()
print("LUA-OK")
