# Helpers shared by every subsystem's CMakeLists.txt.

# The properties every library of this tree shares: position-independent code, since the
# plug-in modules are shared objects that link them, and hidden symbols, so a module exports
# only its entry points.
function(qm_set_library_properties)
    foreach(target IN LISTS ARGN)
        set_target_properties(${target} PROPERTIES
            POSITION_INDEPENDENT_CODE TRUE
            VISIBILITY_INLINES_HIDDEN TRUE
            C_VISIBILITY_PRESET hidden
            CXX_VISIBILITY_PRESET hidden)
    endforeach()
endfunction()

# Libraries used by both the plug-ins and the desktop programs are built once per JUCE
# configuration: qm_add_dual_library(qm_assets SOURCES ... LINKS ...) makes qm_assets_plugin
# (linking qm_juce_plugin) and qm_assets_desktop (linking qm_juce_desktop). LINKS names other dual
# libraries by their base name; PLAIN_LINKS are passed through unchanged.
function(qm_add_dual_library base)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINKS;PLAIN_LINKS;INCLUDE_DIRS;DEFINITIONS" ${ARGN})
    foreach(flavour plugin desktop)
        set(target ${base}_${flavour})
        add_library(${target} STATIC ${ARG_SOURCES})
        set(links)
        foreach(lib IN LISTS ARG_LINKS)
            list(APPEND links ${lib}_${flavour})
        endforeach()
        target_link_libraries(${target} PUBLIC ${links} qm_juce_${flavour} ${ARG_PLAIN_LINKS})
        target_include_directories(${target} PUBLIC ${ARG_INCLUDE_DIRS})
        target_compile_definitions(${target} PUBLIC ${ARG_DEFINITIONS})
        qm_set_library_properties(${target})
    endforeach()
endfunction()

# Copies a built program to build/out/bin/<name> (<name>.exe on Windows) after each build.
function(qm_publish_program target name)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${QM_OUT_DIR}/bin"
        COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>" "${QM_OUT_DIR}/bin/${name}${CMAKE_EXECUTABLE_SUFFIX}"
        VERBATIM)
endfunction()

# A GoogleTest executable whose cases CTest lists and runs one by one; the test support library
# gives each test process a fresh temporary HOME and TMPDIR and a JUCE GUI initialiser.
# FLAVOUR plugin or desktop (the default) picks the JUCE configuration it links; RESOURCE_LOCK
# names something its cases may not share with other tests running at the same time.
function(qm_add_test name)
    cmake_parse_arguments(ARG "" "TIMEOUT;FLAVOUR;RESOURCE_LOCK" "SOURCES;LINKS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    if(NOT ARG_FLAVOUR)
        set(ARG_FLAVOUR desktop)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} qm_test_support_${ARG_FLAVOUR} GTest::gmock Threads::Threads)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    # The discovered tests' properties travel as a flattened list, so only one ENVIRONMENT entry
    # survives; the build and source folders reach the tests as compile definitions instead.
    set(properties TIMEOUT ${ARG_TIMEOUT})
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_ENVIRONMENT)
        list(LENGTH ARG_ENVIRONMENT count)
        if(count GREATER 1)
            message(FATAL_ERROR "qm_add_test(${name}): give at most one ENVIRONMENT entry")
        endif()
        list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ${properties})
endfunction()

# Adds the listed sub-folders of the current folder, in the order given:
# qm_add_child_directories(analog assets ...). A listed folder without a CMakeLists.txt stops the
# configure, so a folder whose build file went missing is never skipped without a word.
function(qm_add_child_directories)
    foreach(dir IN LISTS ARGN)
        if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt")
            file(RELATIVE_PATH here "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}/${dir}")
            message(FATAL_ERROR "${here}/CMakeLists.txt is missing: every folder that qm_add_child_directories lists must have one")
        endif()
    endforeach()
    foreach(dir IN LISTS ARGN)
        add_subdirectory("${dir}")
    endforeach()
endfunction()
