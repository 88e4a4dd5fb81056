# JUCE with VST3 (and on Linux LV2) hosting, for the programs that load the built plug-in as a DAW
# does (the renderer, the hosted tests).

set(WHIRLCUT_TOOL_DEFINITIONS
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_USE_MP3AUDIOFORMAT=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0)

# JUCE with VST3 hosting, compiled once for every program that hosts the plug-in.
add_library(WhirlcutHost STATIC tools/host/PluginHost.cpp)
target_include_directories(WhirlcutHost PUBLIC tools/host Source)
target_compile_definitions(WhirlcutHost PUBLIC
    ${WHIRLCUT_TOOL_DEFINITIONS}
    JUCE_STANDALONE_APPLICATION=1
    JUCE_PLUGINHOST_VST3=1
    # LV2 hosting too on Linux, where the LV2 bundle is built: the hosted
    # tests play it through JUCE's LV2 host as through its VST3 host.
    $<$<PLATFORM_ID:Linux>:JUCE_PLUGINHOST_LV2=1>)
target_link_libraries(WhirlcutHost
    PRIVATE
        juce::juce_audio_processors
        juce::juce_audio_formats
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

# Links the hosting library with the include directories and definitions its
# JUCE modules need (they are compiled into the library, not again here).
function(whirlcut_use_host target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:WhirlcutHost,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:WhirlcutHost,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE WhirlcutHost juce::juce_recommended_warning_flags)
    add_dependencies(${target} Whirlcut_VST3)
endfunction()

set(WHIRLCUT_VST3_BUNDLE "$<GENEX_EVAL:$<TARGET_PROPERTY:Whirlcut_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>")


# The image codecs JUCE's own targets link on Linux (Debian builds JUCE against
# the system's libpng and libjpeg).
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(WhirlcutHost PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

if(COMMAND whirlcut_link_image_codecs)
    whirlcut_link_image_codecs(WhirlcutHost)
endif()
