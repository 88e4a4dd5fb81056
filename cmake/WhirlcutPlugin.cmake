# The plug-in: one shared-code target (`Whirlcut`) that the VST3 and LV2 wrappers,
# the tests, the benchmarks and the tools all link.

# A sanitizer build is for tests only; the LV2 manifest tool cannot load an
# instrumented plug-in. The Windows build is a VST3.
if(WHIRLCUT_SANITIZE OR MINGW)
    set(WHIRLCUT_FORMATS VST3)
else()
    set(WHIRLCUT_FORMATS VST3 LV2)
endif()

juce_add_plugin(Whirlcut
    PRODUCT_NAME "Whirlcut"
    COMPANY_NAME "Kestrune"
    COMPANY_WEBSITE "https://kestrune.com"
    COMPANY_EMAIL "support@kestrune.com"
    BUNDLE_ID "com.kestrune.Whirlcut"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Ktrn
    PLUGIN_CODE Wlct
    FORMATS ${WHIRLCUT_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    LV2URI "https://kestrune.com/plugins/whirlcut"
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(Whirlcut PRIVATE
    Source/CrossFader.cpp
    Source/CycleClock.cpp
    Source/EditorControls.cpp
    Source/Parameters.cpp
    Source/PluginEditor.cpp
    Source/PluginProcessor.cpp
    Source/PresetBar.cpp
    Source/PresetFile.cpp
    Source/PresetLibrary.cpp
    Source/SliceStorage.cpp
    Source/StateText.cpp
    Source/TurntableSlice.cpp
    Source/Whirlcut.cpp)

target_include_directories(Whirlcut PUBLIC Source)

target_compile_definitions(Whirlcut
    PUBLIC
        # Debian's packaging overrides the LV2 URI given above; pin it here.
        JucePlugin_LV2URI="https://kestrune.com/plugins/whirlcut"
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0)

target_link_libraries(Whirlcut
    PRIVATE
        juce::juce_audio_processors
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# Sample arithmetic is single precision and must not change with the target's
# instruction set: never fuse a multiply and an add.
target_compile_options(Whirlcut PUBLIC $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-ffp-contract=off>)

# The hot loops have an AVX2 build. GCC for Windows x64 may keep 32-byte vectors
# on a stack that Windows aligns to 16 bytes only, with aligned moves that then
# fault (GCC bug 54412): the assembler makes every vector move an unaligned one,
# which is as fast on the processors that have AVX.
if(MINGW)
    target_compile_options(Whirlcut PUBLIC -Wa,-muse-unaligned-vector-move)
endif()

# The engine's gain-stage loops clamp with comparisons; without this GCC keeps
# them as branches and does not vectorise. It changes no arithmetic result
# (Clang assumes it by default).
set_source_files_properties(Source/Whirlcut.cpp Source/TurntableSlice.cpp PROPERTIES
    COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU,Clang,AppleClang>:-fno-trapping-math>)

# The skins and the label typeface, compiled in. The typeface is fetched by
# scripts/fetch-fonts.sh (part of set-up).
set(WHIRLCUT_LABEL_FONT ${PROJECT_SOURCE_DIR}/third_party/dm-sans/DMSans_400Regular.ttf)
if(NOT EXISTS ${WHIRLCUT_LABEL_FONT})
    message(FATAL_ERROR "${WHIRLCUT_LABEL_FONT} is missing: run scripts/setup.sh (it fetches the typeface)")
endif()

juce_add_binary_data(WhirlcutBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${PROJECT_SOURCE_DIR}/Resources/skin-on.png
        ${PROJECT_SOURCE_DIR}/Resources/skin-off.png
        ${PROJECT_SOURCE_DIR}/Resources/skin-on-x1.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-off-x1.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-on-x125.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-off-x125.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-on-x150.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-off-x150.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-on-x175.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-off-x175.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-on-x2.argb.gz
        ${PROJECT_SOURCE_DIR}/Resources/skin-off-x2.argb.gz
        ${WHIRLCUT_LABEL_FONT})
set_target_properties(WhirlcutBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Whirlcut PRIVATE WhirlcutBinaryData)

# The factory presets' source, compiled into the plug-in (for the window's
# preset bar) and into the tools that find presets by name.
juce_add_binary_data(WhirlcutPresetData
    HEADER_NAME PresetData.h
    NAMESPACE PresetData
    SOURCES ${PROJECT_SOURCE_DIR}/presets/factory-presets.txt)
set_target_properties(WhirlcutPresetData PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(Whirlcut PRIVATE WhirlcutPresetData)

# The preset library for a program that hosts the built plug-in instead of
# linking its code: finding, reading, naming and writing presets.
function(whirlcut_use_preset_library target)
    target_sources(${target} PRIVATE
        ${PROJECT_SOURCE_DIR}/Source/PresetFile.cpp
        ${PROJECT_SOURCE_DIR}/Source/PresetLibrary.cpp
        ${PROJECT_SOURCE_DIR}/Source/StateText.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Source)
    target_link_libraries(${target} PRIVATE WhirlcutPresetData)
endfunction()

if(COMMAND whirlcut_link_image_codecs)
    whirlcut_link_image_codecs(Whirlcut)
endif()

# Hosts need only the modules' entry points. On ELF platforms a version script
# keeps everything else (resources, the engine's clone dispatchers, standard
# library instantiations) out of the dynamic symbol table.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    target_link_options(Whirlcut_VST3 PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/exports/vst3-linux.map")
    set_property(TARGET Whirlcut_VST3 APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports/vst3-linux.map)
    if(TARGET Whirlcut_LV2)
        target_link_options(Whirlcut_LV2 PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/exports/lv2.map")
        set_property(TARGET Whirlcut_LV2 APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports/lv2.map)
    endif()
endif()

# What JUCE 7 writes into the LV2 bundle's dsp.ttl needs two corrections (see
# the script); they run after JUCE has generated it.
if(TARGET Whirlcut_LV2)
    add_custom_command(TARGET Whirlcut_LV2 POST_BUILD
        COMMAND perl "${PROJECT_SOURCE_DIR}/cmake/fix-lv2-ttl.pl" "$<TARGET_FILE_DIR:Whirlcut_LV2>/dsp.ttl"
        VERBATIM)
endif()

# A program that compiles against the plug-in's code (tests, benchmarks, the
# fuzzer, the screenshot tool): the shared-code target's include directories
# and definitions, and the target itself, whose JUCE modules are not compiled again.
function(whirlcut_use_plugin_code target)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:Whirlcut,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:Whirlcut,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PRIVATE Whirlcut)
endfunction()
