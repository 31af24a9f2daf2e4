#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class QuorvaneAudioProcessor;

/** The header's "Export" control: shows how many complete bars the
    processor's MIDI recorder holds, and when dragged writes them to
    "Quorvane.mid" in a private temporary folder and hands that file to the
    operating system's drag and drop, for the host to copy.

    One export per press: the first drag event of a gesture writes the file
    and starts the drag, the rest of that gesture and any drag event while an
    external drag still runs do nothing. A release over no target ends a
    drag the framework still counts as running (a drop it sent to a window
    the pointer had left), as does a press (a drop the framework never saw
    finish); either tells every window the drag reached that it left. A failed
    write is logged and nothing is dragged. Message thread only; the recorder
    does its own hand-over from the audio thread. */
class MidiExportButton : public juce::Button,
                         private juce::Timer
{
public:
    explicit MidiExportButton (QuorvaneAudioProcessor& processor);
    ~MidiExportButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    int getNumCompleteBars() const noexcept { return numCompleteBars; }
    bool isExternalDragRunning() const noexcept { return externalDragRunning; }

    /** Writes the recorder's bars to a new export file; the file, or {} after
        logging the failure. */
    juce::File writeExportFile();

    static constexpr const char* failureMessage = "MidiExport: failed to write to file: ";
    static constexpr int streamBufferSize = 16384;

protected:
    /** Hands the written file to the operating system's drag and drop and
        returns whether a drag started; externalDragEnded() must follow once
        it is over. Tests replace it, since a render has no window to drag
        from. */
    virtual bool startExternalDrag (const juce::File& file);
    void externalDragEnded() noexcept { externalDragRunning = false; }

    /** Has the framework end a drag that it still counts as running after
        its release, so that it reports the end through the callback that
        startExternalDrag gave it. Tests replace it along with the start. */
    virtual void endUnfinishedExternalDrag();

    /** Whether a window that takes drops is at `screenPosition` (the
        framework's screen coordinates). Tests replace it along with the
        start. */
    virtual bool isDropTargetAt (juce::Point<float> screenPosition);

private:
    void timerCallback() override;
    void refreshCount();
    void noteDragTarget();        // the window taking drops under the pointer, while a drag runs
    void leaveLastDragsTargets (bool forget); // tells each noted window that the drag left it; `forget`: and no longer notes them

    QuorvaneAudioProcessor* processor;
    juce::Path icon;
    int numCompleteBars = 0;

    bool exportedThisPress = false;
    bool externalDragRunning = false;
    juce::Array<std::uint64_t> lastDragsTargets; // windows a drag of ours reached since the last press

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiExportButton)
    JUCE_DECLARE_NON_COPYABLE (MidiExportButton)
};
