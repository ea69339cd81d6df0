# Compiles JUCE's modules once, in static libraries that follow the project's layers: the engine
# library gets the modules the engine may use (core, events, data structures, audio basics and
# formats), the graphics library drawing into images (for the interface and the renderer's plot), the
# interface library the rest (windows, plug-in processors, devices) on top.
#
# Linking a JUCE module target compiles the module and every module it depends on into the target,
# so the interface library cannot simply link the interface modules: it would compile juce_core and
# the other engine modules a second time. Instead each module gets a "usage" target that carries
# what a user of the module needs (definitions, include folders, system libraries) but no sources;
# a library compiles the sources of the modules it owns and links the usage targets of everything it
# uses.

# contorix_juce_usage_target(<module> <out-var>): the usage target of a JUCE module, made on first use.
function(contorix_juce_usage_target module out_var)
    set(usage "contorix_usage_${module}")

    if(NOT TARGET ${usage})
        add_library(${usage} INTERFACE)

        foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_FEATURES
                         INTERFACE_LINK_OPTIONS)
            get_target_property(value ${module} ${property})
            if(value)
                set_property(TARGET ${usage} PROPERTY ${property} "${value}")
            endif()
        endforeach()

        # JUCE's headers are included as system headers: our warning flags are not theirs.
        get_target_property(includes ${module} INTERFACE_INCLUDE_DIRECTORIES)
        if(includes)
            target_include_directories(${usage} SYSTEM INTERFACE ${includes})
        endif()

        get_property(modules GLOBAL PROPERTY _juce_module_names)
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)

        foreach(link IN LISTS links)
            if(NOT link)
                continue()
            endif()

            # A dependency on another module becomes a dependency on its usage target.
            string(REGEX REPLACE "^juce::" "" bare "${link}")
            if(bare IN_LIST modules)
                contorix_juce_usage_target(${bare} dependency)
                target_link_libraries(${usage} INTERFACE ${dependency})
            else()
                target_link_libraries(${usage} INTERFACE ${link})
            endif()
        endforeach()
    endif()

    set(${out_var} ${usage} PARENT_SCOPE)
endfunction()

# contorix_juce_module_closure(<out-var> <modules>...): the modules and every module they depend on.
function(contorix_juce_module_closure out_var)
    get_property(known GLOBAL PROPERTY _juce_module_names)
    set(closure)
    set(queue ${ARGN})

    while(queue)
        list(POP_FRONT queue module)
        if(module IN_LIST closure)
            continue()
        endif()

        list(APPEND closure ${module})
        get_target_property(links ${module} INTERFACE_LINK_LIBRARIES)

        foreach(link IN LISTS links)
            string(REGEX REPLACE "^juce::" "" bare "${link}")
            if(bare IN_LIST known)
                list(APPEND queue ${bare})
            endif()
        endforeach()
    endwhile()

    set(${out_var} ${closure} PARENT_SCOPE)
endfunction()

# contorix_add_juce_library(<target> MODULES <modules>... [ON <juce libraries>...]): a static library
# that compiles the given modules and those they depend on, except the modules the libraries it is
# built on already compile.
function(contorix_add_juce_library target)
    cmake_parse_arguments(ARG "" "" "MODULES;ON" ${ARGN})
    add_library(${target} STATIC)

    set(compiled_below)
    foreach(base IN LISTS ARG_ON)
        get_target_property(modules ${base} CONTORIX_JUCE_MODULES)
        list(APPEND compiled_below ${modules})
        target_link_libraries(${target} PUBLIC ${base})
    endforeach()

    contorix_juce_module_closure(closure ${ARG_MODULES})
    set(own)

    foreach(module IN LISTS closure)
        contorix_juce_usage_target(${module} usage)
        target_link_libraries(${target} PUBLIC ${usage})

        if(NOT module IN_LIST compiled_below)
            list(APPEND own ${module})
            get_target_property(sources ${module} INTERFACE_SOURCES)
            target_sources(${target} PRIVATE ${sources})
        endif()
    endforeach()

    set_target_properties(${target} PROPERTIES CONTORIX_JUCE_MODULES "${closure}")
    target_link_libraries(${target} PUBLIC juce::juce_recommended_config_flags)
    message(STATUS "${target} compiles ${own}")
endfunction()
