# Builds against a private copy of Debian's JUCE modules with small fixes applied.
#
# find_package(JUCE) declares its module targets on the system's module folder. This file copies that
# folder into the build tree, applies the patches in cmake/juce-patches in the order of their names
# (plain `git apply` patches; `git apply --check` tests them against any copy), and points every
# JUCE target's sources and include folders at the copy, so the plug-in, the tests and the tools all
# compile the fixed modules. Each patch starts with the fault it mends and the test that guards it.
#
# The copy is made again whenever JUCE's version or any patch changes: a stamp in the copy records
# both. A patch that no longer applies stops the configure step: a newer JUCE may have made it
# unnecessary, and it must then be looked at again rather than silently skipped.

set(CONTORIX_SYSTEM_JUCE_MODULES "${JUCE_MODULES_DIR}")
set(CONTORIX_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-modules")
set(CONTORIX_JUCE_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}/juce-patches")

find_package(Git REQUIRED)
file(GLOB _patches "${CONTORIX_JUCE_PATCH_DIR}/*.patch")
list(SORT _patches)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_patches})

# What the copy is made from: the JUCE version and every patch's name and content.
set(_recipe "JUCE ${JUCE_VERSION}\n")
foreach(_patch IN LISTS _patches)
    file(SHA256 "${_patch}" _hash)
    get_filename_component(_name "${_patch}" NAME)
    string(APPEND _recipe "${_name} ${_hash}\n")
endforeach()

set(_stamp "${CONTORIX_JUCE_MODULES}/.contorix-patches")
set(_made_from "")
if(EXISTS "${_stamp}")
    file(READ "${_stamp}" _made_from)
endif()

if(NOT _made_from STREQUAL _recipe)
    # The copy keeps the files' times, so only the files a patch rewrites are compiled again.
    file(REMOVE_RECURSE "${CONTORIX_JUCE_MODULES}")
    file(COPY "${CONTORIX_SYSTEM_JUCE_MODULES}/" DESTINATION "${CONTORIX_JUCE_MODULES}")

    foreach(_patch IN LISTS _patches)
        # The copy lies inside the build folder, which may lie inside a git work tree: git must not
        # take the patch's paths as relative to that tree.
        execute_process(
            COMMAND ${CMAKE_COMMAND} -E env "GIT_CEILING_DIRECTORIES=${CMAKE_BINARY_DIR}"
                    "${GIT_EXECUTABLE}" apply --whitespace=nowarn "${_patch}"
            WORKING_DIRECTORY "${CONTORIX_JUCE_MODULES}"
            RESULT_VARIABLE _result
            ERROR_VARIABLE _error)

        if(NOT _result EQUAL 0)
            file(REMOVE "${_stamp}")
            message(FATAL_ERROR "JUCE patch ${_patch} no longer applies to JUCE ${JUCE_VERSION}:\n${_error}")
        endif()
    endforeach()

    file(WRITE "${_stamp}" "${_recipe}")
    list(LENGTH _patches _count)
    message(STATUS "JUCE ${JUCE_VERSION} copied to ${CONTORIX_JUCE_MODULES}, ${_count} patches applied")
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
