# Builds against a private copy of Debian's JUCE modules with small fixes applied.
#
# find_package(JUCE) declares its module targets on the system's module folder. This file copies that
# folder into the build tree once, applies the fixes listed below, and points every JUCE target's
# sources and include folders at the copy, so the plug-in, the tests and the tools all compile the
# fixed modules. A fix whose text is no longer found stops the configure step: a newer JUCE may have
# made it unnecessary, and the fix must then be looked at again rather than silently skipped.
#
# Fixes:
#  1. juce_VST3Common.h, ClientBufferMapperData::setUpInputChannels copies each bus's channel mapping
#     (a struct holding a std::vector) by value, which allocates on the audio thread for every block
#     the VST3 wrapper processes. The copy becomes a const reference, as in later JUCE releases.

set(CONTORIX_SYSTEM_JUCE_MODULES "${JUCE_MODULES_DIR}")
set(CONTORIX_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-modules")
set(_stamp "${CONTORIX_JUCE_MODULES}/.contorix-patched-1")

if(NOT EXISTS "${_stamp}")
    file(REMOVE_RECURSE "${CONTORIX_JUCE_MODULES}")
    file(COPY "${CONTORIX_SYSTEM_JUCE_MODULES}/" DESTINATION "${CONTORIX_JUCE_MODULES}")

    set(_file "${CONTORIX_JUCE_MODULES}/juce_audio_processors/format_types/juce_VST3Common.h")
    file(READ "${_file}" _text)
    set(_old "            const auto mapping = map[busIndex];")
    set(_new "            const auto& mapping = map[busIndex];")
    string(FIND "${_text}" "${_old}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "JUCE fix 1 (VST3 channel mapping copy) no longer applies to ${_file}")
    endif()
    string(REPLACE "${_old}" "${_new}" _text "${_text}")
    file(WRITE "${_file}" "${_text}")

    file(WRITE "${_stamp}" "patched\n")
endif()

# Re-point every JUCE target declared so far at the patched copy.
get_directory_property(_targets BUILDSYSTEM_TARGETS)
foreach(_target IN LISTS _targets)
    if(NOT _target MATCHES "^juce_")
        continue()
    endif()
    foreach(_property INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_JUCE_MODULE_SOURCES
                      INTERFACE_JUCE_MODULE_HEADERS INTERFACE_JUCE_MODULE_PATH)
        get_target_property(_value ${_target} ${_property})
        if(_value)
            string(REPLACE "${CONTORIX_SYSTEM_JUCE_MODULES}" "${CONTORIX_JUCE_MODULES}" _value "${_value}")
            set_target_properties(${_target} PROPERTIES ${_property} "${_value}")
        endif()
    endforeach()
endforeach()
set(JUCE_MODULES_DIR "${CONTORIX_JUCE_MODULES}" CACHE INTERNAL "The path to JUCE modules" FORCE)
