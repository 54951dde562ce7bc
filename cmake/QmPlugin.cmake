# One compressor plug-in: the JUCE VST3 target, its image pack embedded and copied into the
# bundle, its user manual in the bundle's Contents/Resources/manual, and the bundle copied to
# build/out/vst3 with a moduleinfo.json carrying the version.
#   qm_add_compressor_plugin(QM11 PRODUCT_NAME "QM-11" PLUGIN_CODE Qm11 IMAGES_FOLDER qm11
#                            SOURCES ... LINKS ...)
# IMAGES_FOLDER names the product's folder under resources/images.

set(QM_WRITE_MODULE_INFO_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/WriteModuleInfo.cmake")

function(qm_add_compressor_plugin target)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PLUGIN_CODE;IMAGES_FOLDER" "SOURCES;LINKS" ${ARGN})
    foreach(required PRODUCT_NAME PLUGIN_CODE IMAGES_FOLDER)
        if(NOT ARG_${required})
            message(FATAL_ERROR "qm_add_compressor_plugin(${target}): ${required} is missing")
        endif()
    endforeach()

    # What the module's factory reports, and moduleinfo.json with it: each fact once, here. The
    # framework registers the component and the controller with the same flags and categories.
    set(vendor "Quillmere")
    set(manufacturer_code Qlmr)
    set(vst3_categories Fx Dynamics)
    set(vst3_class_flags 0)

    juce_add_plugin(${target}
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        COMPANY_NAME "${vendor}"
        COMPANY_WEBSITE ""
        COMPANY_EMAIL ""
        VERSION "${PROJECT_VERSION}"
        PLUGIN_MANUFACTURER_CODE ${manufacturer_code}
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        FORMATS VST3
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT FALSE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS FALSE
        VST3_CATEGORIES ${vst3_categories}
        COPY_PLUGIN_AFTER_BUILD FALSE)

    target_sources(${target} PRIVATE ${ARG_SOURCES})
    target_compile_definitions(${target} PUBLIC JUCE_VST3_CAN_REPLACE_VST2=0
                                                JucePlugin_Vst3ComponentFlags=${vst3_class_flags})
    target_link_libraries(${target} PRIVATE ${ARG_LINKS} qm_juce_plugin)

    # The image pack, embedded and copied into the bundle's Contents/Resources.
    set(images "${CMAKE_SOURCE_DIR}/resources/images/${ARG_IMAGES_FOLDER}")
    if(NOT IS_DIRECTORY "${images}")
        message(FATAL_ERROR "qm_add_compressor_plugin(${target}): the picture folder ${images} is missing")
    endif()
    qm_add_module_resources(${target}
        PACK_DIR "${images}"
        BUNDLE_TARGET ${target}_VST3
        BUNDLE_RESOURCES_DIR "$<TARGET_FILE_DIR:${target}_VST3>/../Resources")

    string(HEX "${manufacturer_code}" manufacturer_hex)
    string(HEX "${ARG_PLUGIN_CODE}" plugin_hex)
    string(TOUPPER "${manufacturer_hex}${plugin_hex}" code_hex)

    # The user manual, which the options menu opens from the bundle. An edited manual relinks the
    # module, so the copy below follows it.
    set(manual "${CMAKE_SOURCE_DIR}/resources/manual/${ARG_PRODUCT_NAME}.html")
    if(NOT EXISTS "${manual}")
        message(FATAL_ERROR "qm_add_compressor_plugin(${target}): ${manual} is missing")
    endif()
    set_property(TARGET ${target}_VST3 APPEND PROPERTY LINK_DEPENDS "${manual}")

    # As the factory joins them; a list would not survive the command line.
    string(JOIN "|" sub_categories ${vst3_categories})

    set(bundle_name "${ARG_PRODUCT_NAME}.vst3")
    set(built_bundle "$<TARGET_FILE_DIR:${target}_VST3>/../..")
    add_custom_command(TARGET ${target}_VST3 POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E make_directory "${built_bundle}/Contents/Resources/manual"
        COMMAND ${CMAKE_COMMAND} -E copy "${manual}" "${built_bundle}/Contents/Resources/manual/"
        COMMAND ${CMAKE_COMMAND}
            -DOUTPUT=${built_bundle}/Contents/Resources/moduleinfo.json
            -DNAME=${ARG_PRODUCT_NAME}
            -DVENDOR=${vendor}
            -DVERSION=${PROJECT_VERSION}
            -DSDK_VERSION=${QM_VST3_SDK_VERSION_TEXT}
            -DCODES=${code_hex}
            -DSUB_CATEGORIES=${sub_categories}
            -DCLASS_FLAGS=${vst3_class_flags}
            -P "${QM_WRITE_MODULE_INFO_SCRIPT}"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${QM_OUT_DIR}/vst3/${bundle_name}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${QM_OUT_DIR}/vst3/${bundle_name}"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${built_bundle}" "${QM_OUT_DIR}/vst3/${bundle_name}"
        VERBATIM)
endfunction()
