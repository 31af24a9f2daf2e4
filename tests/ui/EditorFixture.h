#pragma once

#include "core/QuorvaneAudioProcessor.h"
#include "tests/support/GuiTestSupport.h"
#include "ui/QuorvaneAudioProcessorEditor.h"
#include "ui/views/MainView.h"

#include <gtest/gtest.h>
#include <memory>

namespace editor_test
{
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setIsPlaying (playing);
        info.setTimeInSamples (samples);
        info.setPpqPosition ((double) samples / 24000.0); // 120 bpm at 48 kHz
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        return info;
    }

    bool playing = false;
    juce::int64 samples = 0;
};

/** A processor as a host runs it (48 kHz, 512-sample blocks, its own play
    head) with its editor made the way the host's wrapper makes it. */
struct EditorFixture
{
    static constexpr int blockSize = 512;

    EditorFixture()
    {
        processor.prepareToPlay (48000.0, blockSize);
        processor.setPlayHead (&playHead);
        open();
    }

    ~EditorFixture()
    {
        close();
        processor.setPlayHead (nullptr);
    }

    void open()
    {
        editor.reset (dynamic_cast<QuorvaneAudioProcessorEditor*> (processor.createEditorIfNeeded()));
    }

    void close() { editor.reset(); }

    MainView& view() { return editor->getMainView(); }

    /** Every parameter change made so far has reached the views: the state's
        flush into its tree (at most 500 ms apart), then the clock's work
        behind it (the model's, the attachments' poller, the invokers). */
    static bool pumpUntilParametersSettled()
    {
        return GuiTest::pumpTimerInterval (500) && GuiTest::pumpClockPasses (4);
    }

    /** Runs one block on this thread; returns the MIDI it emitted. */
    juce::MidiBuffer runBlock (const juce::MidiBuffer& input = {})
    {
        juce::MidiBuffer midi (input);
        processor.processBlock (audio, midi);
        playHead.samples += blockSize;
        return midi;
    }

    TestPlayHead playHead;
    QuorvaneAudioProcessor processor;
    juce::AudioBuffer<float> audio { 2, blockSize };
    std::unique_ptr<QuorvaneAudioProcessorEditor> editor;
};

/** Every listener the processor holds right now. */
inline int countProcessorListeners (QuorvaneAudioProcessor& processor)
{
    int count = 0;
    processor.callListeners ([&count] (QuorvaneAudioProcessor::Listener&) { ++count; });
    return count;
}
} // namespace editor_test
