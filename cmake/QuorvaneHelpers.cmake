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

# The code that runs on the audio thread is compiled at -O3 in the optimised
# builds: about 4% fewer instructions a dense block, outputs the same. The
# rest stays at the build type's level (compile time), and the sanitizer
# builds keep their own.
function(quorvane_audio_code target)
    if(QUORVANE_FUZZ OR QUORVANE_TSAN)
        return()
    endif()
    if(ARGN)
        set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target}
                                    PROPERTIES COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo,Release>:-O3>")
    else()
        target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo,Release>:-O3>)
    endif()
endfunction()
