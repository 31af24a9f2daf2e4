# Options every JUCE target of ours shares: Debian's JUCE links the system codec
# libraries but not FLAC/Vorbis, and we need neither; no web browser, no curl.
function(quorvane_plugin_options target)
    target_compile_definitions(${target} PUBLIC
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_MP3AUDIOFORMAT=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_MODAL_LOOPS_PERMITTED=1)
endfunction()

# Consumers of the shared-code library reach the JUCE module headers through
# its include directories, as JUCE's own format targets do, so no module is
# compiled a second time.
function(quorvane_link_shared_code target)
    target_link_libraries(${target} PRIVATE Quorvane)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Quorvane,INCLUDE_DIRECTORIES>)
endfunction()
