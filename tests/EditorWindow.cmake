# The editor in a window on an X display (Xvfb, through xvfb-run; Linux): the
# keyboard focus, the focus mark and the accessibility tree in process, and the
# built bundle's window driven with real X input events (xdotool) from outside.
if(UNIX AND NOT APPLE)
    find_package(X11 REQUIRED)
    add_executable(WhirlcutEditorWindowTests EditorWindowTests.cpp ${PROJECT_SOURCE_DIR}/tools/host/ScreenGrab.cpp)
    whirlcut_use_plugin_code(WhirlcutEditorWindowTests)
    target_include_directories(WhirlcutEditorWindowTests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tools/host)
    target_link_libraries(WhirlcutEditorWindowTests PRIVATE GTest::gtest X11::X11)
    add_test(NAME EditorWindow.KeyboardFocusMarkAndScreenReaders
        COMMAND xvfb-run -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:WhirlcutEditorWindowTests>)

    if(NOT WHIRLCUT_SANITIZE AND WHIRLCUT_BUILD_TOOLS)
        add_test(NAME HostedEditor.RealInputThroughTheBundle
            COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hosted/editor-input-test.sh $<TARGET_FILE:whirlcut-capture> ${WHIRLCUT_VST3_BUNDLE})

        # The preset bar, in a scratch home folder, through both bundles (a
        # factory preset file, written by the build, gives the crafted ones).
        if(TARGET Whirlcut_LV2 AND NOT CMAKE_CROSSCOMPILING)
            set(WHIRLCUT_A_FACTORY_PRESET "${PROJECT_BINARY_DIR}/presets/VST3/Quick Stop.vstpreset")
            add_test(NAME HostedEditor.PresetBarThroughTheVST3
                COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hosted/preset-bar-test.sh $<TARGET_FILE:whirlcut-capture> ${WHIRLCUT_VST3_BUNDLE} ${WHIRLCUT_A_FACTORY_PRESET})
            add_test(NAME HostedEditor.PresetBarThroughTheLV2
                COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/hosted/preset-bar-test.sh $<TARGET_FILE:whirlcut-capture>
                    "$<GENEX_EVAL:$<TARGET_PROPERTY:Whirlcut_LV2,JUCE_PLUGIN_ARTEFACT_FILE>>" ${WHIRLCUT_A_FACTORY_PRESET})
        endif()
    endif()
endif()
