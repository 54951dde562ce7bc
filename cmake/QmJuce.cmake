# JUCE is compiled once per configuration into a static library that every target of that
# configuration links. Two configurations exist:
#   qm_juce_plugin   what the VST3 modules contain (no networking, no plug-in hosting)
#   qm_juce_desktop  QM Harbor, the tools and the VST3 host stand-in (HTTPS through curl, VST3 hosting)

# The SDK version text the plug-ins' factories report (the bundled SDK's own is older); the
# bundles' moduleinfo.json repeats it.
set(QM_VST3_SDK_VERSION_TEXT "VST 3.8.0")

set(QM_JUCE_COMMON_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_USE_LAME_AUDIO_FORMAT=0
    JUCE_USE_WINDOWS_MEDIA_FORMAT=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JUCE_MODAL_LOOPS_PERMITTED=0)

# The image codecs JUCE's own copies would have provided: the system's here, static ones from the
# cross sysroot for Windows.
add_library(qm_image_codecs INTERFACE)
if(WIN32)
    find_package(PNG REQUIRED)
    find_package(JPEG REQUIRED)
    target_link_libraries(qm_image_codecs INTERFACE PNG::PNG JPEG::JPEG ZLIB::ZLIB)
else()
    pkg_check_modules(QM_IMAGE_CODECS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
    target_link_libraries(qm_image_codecs INTERFACE PkgConfig::QM_IMAGE_CODECS)
endif()

# Creates a static library of the given JUCE modules. Its include paths and definitions are
# re-exported so that linking it is all a consumer needs; the module sources compile only here.
function(qm_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "MODULES;DEFINITIONS;LIBRARIES" ${ARGN})
    add_library(${name} STATIC)
    set(module_targets)
    foreach(module IN LISTS ARG_MODULES)
        list(APPEND module_targets juce::${module})
    endforeach()
    target_link_libraries(${name}
        PRIVATE ${module_targets}
        PUBLIC juce::juce_recommended_config_flags juce::juce_recommended_warning_flags
               qm_image_codecs ${ARG_LIBRARIES})
    target_compile_definitions(${name}
        PUBLIC ${QM_JUCE_COMMON_DEFINITIONS} ${ARG_DEFINITIONS}
        INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    qm_set_library_properties(${name})
endfunction()

set(QM_JUCE_PLUGIN_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_processors juce_dsp)

qm_add_juce_library(qm_juce_plugin
    MODULES ${QM_JUCE_PLUGIN_MODULES}
    DEFINITIONS JUCE_USE_CURL=0 JUCE_PLUGINHOST_VST3=0 JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0
                JUCE_PLUGINHOST_LV2=0 JUCE_PLUGINHOST_AU=0
                kVstVersionString="${QM_VST3_SDK_VERSION_TEXT}")

# HTTPS: curl here, the system's WinINet on Windows.
if(WIN32)
    set(QM_HTTP_DEFINITIONS JUCE_USE_CURL=0)
    set(QM_HTTP_LIBRARIES)
else()
    find_package(CURL REQUIRED)
    set(QM_HTTP_DEFINITIONS JUCE_USE_CURL=1 JUCE_LOAD_CURL_SYMBOLS_LAZILY=0)
    set(QM_HTTP_LIBRARIES CURL::libcurl)
endif()
qm_add_juce_library(qm_juce_desktop
    MODULES ${QM_JUCE_PLUGIN_MODULES} juce_cryptography juce_audio_formats
    DEFINITIONS ${QM_HTTP_DEFINITIONS} JUCE_PLUGINHOST_VST3=1
                JUCE_PLUGINHOST_VST=0 JUCE_PLUGINHOST_LADSPA=0 JUCE_PLUGINHOST_LV2=0
                JUCE_PLUGINHOST_AU=0
    LIBRARIES ${QM_HTTP_LIBRARIES})
