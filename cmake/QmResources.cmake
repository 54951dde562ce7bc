# Embedded resources and image packs of each module.
#
#   qm_add_module_resources(<target>
#       [PACK_DIR <dir>]              build ui.qmpak from the PNG/JPEG files of <dir> and embed it
#                                     as "ui_qmpak" (a missing or empty folder gives a 0-entry pack)
#       [PACK_DEPENDS <dep>...]       targets or files that make the pictures (e.g. a generator)
#       [BUNDLE_RESOURCES_DIR <dir>]  also copy the pack to <dir>/ui.qmpak (generator expressions
#                                     allowed), e.g. a VST3 bundle's Contents/Resources
#       [BUNDLE_TARGET <target>]      the target after whose build that copy runs
#                                     (default <target>_VST3 when it exists, else <target>)
#       [NO_FONTS]                    leave out the two interface fonts
#       [FILES <file>...])            more files to embed, each under its resource name
#
# Every module that links qm_assets_plugin or qm_assets_desktop (a plug-in, a program, a test)
# calls this once: it generates that module's BinaryData::getNamedResource. Called on a static
# library (a plug-in's shared code), the index is compiled into each module that links it. For
# example
#
#   qm_add_module_resources(QM11
#       PACK_DIR "${CMAKE_SOURCE_DIR}/resources/images/qm11"
#       BUNDLE_RESOURCES_DIR "$<TARGET_PROPERTY:QM11_VST3,JUCE_PLUGIN_ARTEFACT_FILE>/Contents/Resources")
#   qm_add_module_resources(qm_harbor FILES ${harbor_pictures})
#
# The fonts come from ${QM_FONTS_DIR} as "BarlowCondensedMedium_ttf" and
# "BarlowCondensedSemiBold_ttf". The pack key is the cache variable QM_PACK_KEY.

if(CMAKE_SCRIPT_MODE_FILE)
    # Build-time half: writes the resource index of one module from its list of files.
    # Inputs: QM_RES_LIST (lines "name<TAB>path"), QM_RES_OUT (the .cpp to write), QM_RES_MODULE.
    file(STRINGS "${QM_RES_LIST}" lines)
    set(asm "")
    set(decls "")
    set(table "")
    set(digests "")
    set(index 0)
    foreach(line IN LISTS lines)
        string(REPLACE "\t" ";" fields "${line}")
        list(GET fields 0 name)
        list(GET fields 1 path)
        if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
            message(FATAL_ERROR "${QM_RES_MODULE}: resource file ${path} is missing")
        endif()
        file(SIZE "${path}" size)
        file(SHA256 "${path}" digest)
        string(REPLACE "\\" "\\\\\\\\" asm_path "${path}")
        string(REPLACE "\"" "\\\\\\\"" asm_path "${asm_path}")
        string(APPEND asm "    \".balign 16\\n\"\n    \"qm_resource_${index}:\\n\"\n    \".incbin \\\"${asm_path}\\\"\\n\"\n    \".byte 0\\n\"\n")
        string(APPEND decls "extern \"C\" const char qmResource${index}[] __asm__ (\"qm_resource_${index}\") QM_RESOURCE_HIDDEN;\n")
        string(APPEND table "    Resource { nameHash (\"${name}\"), qmResource${index}, ${size} },\n")
        string(APPEND digests ", \"${digest}\"")
        math(EXPR index "${index} + 1")
    endforeach()

    set(content "// Generated for ${QM_RES_MODULE}; do not edit.\n")
    string(APPEND content [=[
#include <array>
#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
 #define QM_RESOURCE_SECTION ".section .rdata,\"dr\"\n"
 #define QM_RESOURCE_SECTION_END ".text\n"
 #define QM_RESOURCE_HIDDEN
#else
 #define QM_RESOURCE_SECTION ".pushsection .rodata\n"
 #define QM_RESOURCE_SECTION_END ".popsection\n"
 #define QM_RESOURCE_HIDDEN __attribute__ ((visibility ("hidden")))
#endif

namespace
{
constexpr int32_t nameHash (const char* name)
{
    uint32_t h = 0;
    for (; *name != 0; ++name)
        h = h * 31u + (uint32_t) (int32_t) (signed char) *name;
    return (int32_t) h;
}

struct Resource
{
    int32_t hash;
    const char* data;
    int size;
};
} // namespace

]=])
    if(index GREATER 0)
        string(APPEND content "__asm__ (QM_RESOURCE_SECTION\n${asm}    QM_RESOURCE_SECTION_END);\n\n${decls}\n")
    endif()
    string(APPEND content "namespace\n{\nconstexpr std::array<Resource, ${index}> resources { {\n${table}} };\n\n")
    # The digests make this source change whenever the included bytes do: compiler caches do
    # not see .incbin inputs.
    string(APPEND content "[[maybe_unused]] constexpr const char* contentDigests[] = { \"\"${digests} };\n\n")
    string(APPEND content [=[
constexpr bool hashesAreDistinct()
{
    for (std::size_t i = 0; i < resources.size(); ++i)
        for (std::size_t j = i + 1; j < resources.size(); ++j)
            if (resources[i].hash == resources[j].hash)
                return false;
    return true;
}

// Only the hashes are compared at run time, so two names of one module must not share one.
static_assert (hashesAreDistinct(), "two resource names of this module have the same hash");
} // namespace

namespace BinaryData
{
QM_RESOURCE_HIDDEN const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes)
{
    dataSizeInBytes = 0;
    if (resourceNameUTF8 == nullptr || *resourceNameUTF8 == 0)
        return nullptr;

    const int32_t hash = nameHash (resourceNameUTF8);
    for (const auto& resource : resources)
    {
        if (resource.hash == hash)
        {
            dataSizeInBytes = resource.size;
            return resource.data;
        }
    }
    return nullptr;
}
} // namespace BinaryData
]=])
    if(EXISTS "${QM_RES_OUT}")
        file(READ "${QM_RES_OUT}" previous)
    else()
        set(previous "")
    endif()
    if(NOT previous STREQUAL content)
        file(WRITE "${QM_RES_OUT}" "${content}")
    endif()
    return()
endif()

set(QM_RESOURCES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

set(QM_PACK_KEY "f075bea451a4fbbc9f5ed10fa4bb56816663eb2d7417181bf86759bdf615db07"
    CACHE STRING "Key of the image packs: 64 hex digits, shared by the pack tool and every reader")
if(NOT QM_PACK_KEY MATCHES "^[0-9a-fA-F]+$")
    message(FATAL_ERROR "QM_PACK_KEY must be 64 hex digits")
endif()
string(LENGTH "${QM_PACK_KEY}" qm_pack_key_length)
if(NOT qm_pack_key_length EQUAL 64)
    message(FATAL_ERROR "QM_PACK_KEY must be 64 hex digits (it has ${qm_pack_key_length})")
endif()

# Writes <dir>/PackKeyTables.h: the key split into two XOR halves, so the key itself is stored
# nowhere in a built module.
function(qm_write_pack_key_header dir)
    string(TOLOWER "${QM_PACK_KEY}" key)
    string(SHA256 mask "quillmere pack key half:${key}")
    set(half_a "")
    set(half_b "")
    foreach(i RANGE 0 31)
        math(EXPR at "${i} * 2")
        string(SUBSTRING "${key}" ${at} 2 k)
        string(SUBSTRING "${mask}" ${at} 2 m)
        math(EXPR b "0x${k} ^ 0x${m}" OUTPUT_FORMAT HEXADECIMAL)
        string(APPEND half_a "0x${m}, ")
        string(APPEND half_b "${b}, ")
    endforeach()
    file(CONFIGURE OUTPUT "${dir}/PackKeyTables.h" CONTENT
"// Generated from QM_PACK_KEY; do not edit.
#pragma once
#include <cstdint>

namespace qm::detail
{
inline constexpr uint8_t packKeyHalfA[32] = { ${half_a}};
inline constexpr uint8_t packKeyHalfB[32] = { ${half_b}};
} // namespace qm::detail
")
endfunction()

function(qm_add_module_resources target)
    cmake_parse_arguments(ARG "NO_FONTS" "PACK_DIR;BUNDLE_RESOURCES_DIR;BUNDLE_TARGET" "FILES;PACK_DEPENDS" ${ARGN})
    if(ARG_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "qm_add_module_resources(${target}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT TARGET ${target})
        message(FATAL_ERROR "qm_add_module_resources: ${target} is not a target")
    endif()
    get_target_property(already ${target} QM_MODULE_RESOURCES)
    if(already)
        message(FATAL_ERROR "qm_add_module_resources(${target}) is called twice; a module has one resource index")
    endif()
    set_target_properties(${target} PROPERTIES QM_MODULE_RESOURCES TRUE)

    set(work "${CMAKE_CURRENT_BINARY_DIR}/qm_resources/${target}")
    file(MAKE_DIRECTORY "${work}")
    set(entries "")
    set(inputs "")
    set(names "")

    macro(qm_add_resource_entry name path)
        if("${name}" IN_LIST names)
            message(FATAL_ERROR "qm_add_module_resources(${target}): two files give the resource name ${name}")
        endif()
        list(APPEND names "${name}")
        string(APPEND entries "${name}\t${path}\n")
        list(APPEND inputs "${path}")
    endmacro()

    if(NOT ARG_NO_FONTS)
        foreach(face BarlowCondensedMedium BarlowCondensedSemiBold)
            if(NOT EXISTS "${QM_FONTS_DIR}/${face}.ttf")
                message(FATAL_ERROR "${QM_FONTS_DIR}/${face}.ttf is missing: run scripts/setup.sh")
            endif()
            qm_add_resource_entry("${face}_ttf" "${QM_FONTS_DIR}/${face}.ttf")
        endforeach()
    endif()

    if(DEFINED ARG_PACK_DIR)
        get_filename_component(pack_dir "${ARG_PACK_DIR}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        set(pack "${work}/ui.qmpak")
        if(NOT IS_DIRECTORY "${pack_dir}")
            message(STATUS "${target}: picture folder ${pack_dir} does not exist yet; its pack is empty")
        endif()
        # The glob makes a new or removed picture reconfigure; the depfile written by qmpak makes
        # a changed one rebuild the pack.
        file(GLOB pictures CONFIGURE_DEPENDS "${pack_dir}/*.png" "${pack_dir}/*.PNG" "${pack_dir}/*.jpg"
             "${pack_dir}/*.JPG" "${pack_dir}/*.jpeg" "${pack_dir}/*.JPEG")
        # A cross build packs with the native qmpak, so the depfile holds this machine's paths.
        set(qmpak_tool qmpak)
        if(CMAKE_CROSSCOMPILING)
            if(NOT EXISTS "${QM_HOST_QMPAK}")
                message(FATAL_ERROR "A cross build needs QM_HOST_QMPAK, the native qmpak (scripts/build.sh builds it)")
            endif()
            set(qmpak_tool "${QM_HOST_QMPAK}")
        endif()
        add_custom_command(OUTPUT "${pack}"
            COMMAND ${qmpak_tool} build "${pack}" "${pack_dir}" --allow-missing --depfile "${pack}.d"
            DEPENDS ${qmpak_tool} ${pictures} ${ARG_PACK_DEPENDS}
            DEPFILE "${pack}.d"
            COMMENT "Packing the pictures of ${target}"
            VERBATIM)
        qm_add_resource_entry("ui_qmpak" "${pack}")
    endif()

    foreach(file IN LISTS ARG_FILES)
        get_filename_component(path "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
        get_filename_component(file_name "${path}" NAME)
        string(REPLACE "." "_" name "${file_name}")
        string(REPLACE "-" "_" name "${name}")
        qm_add_resource_entry("${name}" "${path}")
    endforeach()

    file(CONFIGURE OUTPUT "${work}/resources.txt" CONTENT "${entries}")
    set(source "${work}/BinaryData.cpp")
    add_custom_command(OUTPUT "${source}"
        COMMAND "${CMAKE_COMMAND}" "-DQM_RES_LIST=${work}/resources.txt" "-DQM_RES_OUT=${source}"
                "-DQM_RES_MODULE=${target}" -P "${QM_RESOURCES_SCRIPT}"
        DEPENDS "${work}/resources.txt" ${inputs} "${QM_RESOURCES_SCRIPT}"
        COMMENT "Indexing the embedded resources of ${target}"
        VERBATIM)
    set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${inputs}")

    # A static library (such as a plug-in's shared code) hands the index on to the module that
    # links it, so the definition is linked after every archive that refers to it.
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
        target_sources(${target} INTERFACE "${source}")
        # The rule that writes the index belongs to this folder: a target here makes it run
        # before a module in another folder compiles the index.
        add_custom_target(${target}_resource_index DEPENDS "${source}")
        add_dependencies(${target} ${target}_resource_index)
    else()
        target_sources(${target} PRIVATE "${source}")
    endif()

    if(DEFINED ARG_PACK_DIR AND DEFINED ARG_BUNDLE_RESOURCES_DIR)
        set(bundle_target "${ARG_BUNDLE_TARGET}")
        if(NOT bundle_target)
            if(TARGET ${target}_VST3)
                set(bundle_target ${target}_VST3)
            else()
                set(bundle_target ${target})
            endif()
        endif()
        add_custom_target(${target}_pack DEPENDS "${pack}")
        add_dependencies(${bundle_target} ${target}_pack)
        add_custom_command(TARGET ${bundle_target} POST_BUILD
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${ARG_BUNDLE_RESOURCES_DIR}"
            COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${pack}" "${ARG_BUNDLE_RESOURCES_DIR}/ui.qmpak"
            VERBATIM)
    endif()
endfunction()

