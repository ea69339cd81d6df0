-- Run by ardour-midi-test.sh through ardour7-lua. Makes a throw-away session with Contorix
-- (CONTORIX_PLUGIN_TYPE "vst3" or "lv2") on an audio track and has Ardour save the fresh instance's
-- state as the user preset CONTORIX_PRESET, so that contorix-state.py can derive the trigger-mode
-- presets from a state Ardour itself wrote. Prints "LUA-OK" last.
local dir   = assert(os.getenv("CONTORIX_SESSION_DIR"), "CONTORIX_SESSION_DIR not set")
local kind  = assert(os.getenv("CONTORIX_PLUGIN_TYPE"), "CONTORIX_PLUGIN_TYPE not set")
local label = assert(os.getenv("CONTORIX_PRESET"), "CONTORIX_PRESET not set")

local common = dofile(assert(os.getenv("CONTORIX_SCRIPTS"), "CONTORIX_SCRIPTS not set") .. "/common.lua")
local fail = common.fail

common.start_dummy_engine(48000, false)
if not create_session(dir, "preset", 48000) then fail("cannot create the session") end

local track = Session:new_audio_track(2, 2, nil, 1, "DC", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local ptype = (kind == "vst3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local proc = ARDOUR.LuaAPI.new_plugin(Session, "Contorix", ptype, "")
if proc:isnil() then fail("Ardour does not know Contorix as " .. kind) end
if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fail("cannot insert Contorix") end
local plugin = proc:to_insert():plugin(0)
plugin:save_preset(label)
local saved = plugin:preset_by_label(label)
if not saved or not saved.valid then fail("Ardour did not save the preset " .. label) end
print("LUA: saved preset " .. saved.label .. " (" .. saved.uri .. ")")
close_session()
print("LUA-OK")
