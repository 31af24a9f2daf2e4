#include "ui/widgets/MidiExportButton.h"
#include "core/QuorvaneAudioProcessor.h"
#include "platform/PrivateFiles.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/widgets/ExternalDragSelection.h"

namespace
{
constexpr const char* productName = "Quorvane";
constexpr int pollIntervalMs = 45;
} // namespace

MidiExportButton::MidiExportButton (QuorvaneAudioProcessor& p)
    : juce::Button ({}),
      processor (&p)
{
    setTooltip ("Export - Drag and drop MIDI file to your DAW.  Exports completed bars from most recent playback, "
                "up to 32 bars.  If playback exceeds 32 bars, the most recent will be included.  "
                "Bars are counted in upper right corner.");

    icon = EmbeddedResources::loadPath (EmbeddedResources::midiExportIconPathData());
    if (! icon.isEmpty())
        icon.applyTransform (icon.getTransformToScaleToFit ({ 68.0f, 10.0f, 15.0f, 15.0f }, true));

    numCompleteBars = processor->getMidiRecorder().getNumCompleteBars();
    setEnabled (numCompleteBars > 0);
    repaint();
    startTimer (pollIntervalMs);
}

MidiExportButton::~MidiExportButton()
{
    stopTimer();
}

void MidiExportButton::timerCallback()
{
    refreshCount();
}

// Repaints only when something shown changed: the poll runs all the time the
// editor is open, mostly with the host stopped.
void MidiExportButton::refreshCount()
{
    const auto bars = processor->getMidiRecorder().getNumCompleteBars();
    setEnabled (bars > 0); // repaints itself when it changes
    if (bars != numCompleteBars)
    {
        numCompleteBars = bars;
        repaint();
    }
}

void MidiExportButton::paintButton (juce::Graphics& g, bool, bool)
{
    auto colour = juce::Colour (0xffcccccc);
    if (isOver() || isDown())
        colour = juce::Colour (0xffffffff);
    if (! isEnabled())
        colour = juce::Colour (0xff6e6e6e);

    g.setColour (colour);
    g.setFont (16.0f);
    g.drawText ("Export", juce::Rectangle<int> (14, 8, 48, 18), juce::Justification::centred, false);

    g.fillPath (icon);

    g.setFont (10.0f);
    g.drawSingleLineText (juce::String (numCompleteBars), 92, 12, juce::Justification::right);
}

void MidiExportButton::mouseDown (const juce::MouseEvent& e)
{
    exportedThisPress = false;
    // A press comes after the last drag's release: a drag still counted as
    // running is a drop that never finished (let go where a target had just
    // said yes, or one that never answers), whose end the framework would
    // never report. It is ended; the press's own drag starts once it is.
    // Each window the last drag reached is told it left: the framework's
    // drag sends its drop to the window it last heard from, also one it has
    // left (its answer came late), and that window, holding a drop it never
    // finished, would end the next drag to enter it on the spot.
    leaveLastDragsTargets (true);
    if (externalDragRunning)
        endUnfinishedExternalDrag();
    juce::Button::mouseDown (e);
}

void MidiExportButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::Button::mouseDrag (e);

    // Every movement of a drag arrives here; rewriting the file the running
    // drag offers would hand the receiver a file being replaced.
    if (externalDragRunning)
        noteDragTarget();
    if (! isEnabled() || exportedThisPress || externalDragRunning)
        return;
    exportedThisPress = true;

    const auto file = writeExportFile();
    if (file == juce::File())
        return;

    externalDragRunning = true;
    if (startExternalDrag (file))
        noteDragTarget(); // the framework's drag has entered it already
    else
        externalDragRunning = false;
}

void MidiExportButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);

    // The framework has handled the release first. A drag it still counts as
    // running sent a drop; let go over no target, that drop went to the
    // window the drag had left (its answer came after the pointer left),
    // which never finishes it. Ended now, with no button held: ended by the
    // next press, the framework would let go of that press's pointer grab,
    // and the press's own drag could lose the pointer once it leaves us.
    // The windows stay noted: one may yet get a late drop of this drag,
    // which only the next press's leave clears.
    if (externalDragRunning && ! isDropTargetAt (e.getScreenPosition().toFloat()))
    {
        leaveLastDragsTargets (false);
        endUnfinishedExternalDrag();
    }
}

juce::File MidiExportButton::writeExportFile()
{
    juce::File folder;
    auto target = juce::File();
    auto fail = [&] (const juce::String& why)
    {
        juce::Logger::writeToLog (juce::String (failureMessage) + target.getFullPathName());
        if (why.isNotEmpty())
            juce::Logger::writeToLog ("MidiExport: " + why);
        return juce::File();
    };

    const auto folderResult = platform::getPrivateTempDirectory (productName, folder);
    target = folder.getChildFile (juce::String (productName) + ".mid");
    if (folderResult.failed())
        return fail (folderResult.getErrorMessage());

    // A receiver may still hold the previous export open; then a numbered
    // sibling takes its place.
    target.deleteFile();
    if (platform::createNewPrivateFile (target).failed())
    {
        target = folder.getNonexistentChildFile (productName, ".mid", true);
        if (const auto created = platform::createNewPrivateFile (target); created.failed())
            return fail (created.getErrorMessage());
    }

    bool written = false;
    {
        juce::FileOutputStream out (target, streamBufferSize);
        written = out.openedOk()
                  && processor->getMidiRecorder().createMidiFile().writeTo (out, 0)
                  && (out.flush(), out.getStatus().wasOk());
    }

    if (! written)
    {
        target.deleteFile(); // a partial file must not look like an export
        return fail ({});
    }
    return target;
}

void MidiExportButton::noteDragTarget()
{
    if (const auto window = ExternalDragSelection::windowTakingDropsUnderPointer(); window != 0)
        lastDragsTargets.addIfNotAlreadyThere (window);
}

void MidiExportButton::leaveLastDragsTargets (bool forget)
{
    auto* peer = getPeer();
    const auto source = peer != nullptr ? (std::uint64_t) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
    for (const auto window : lastDragsTargets)
        ExternalDragSelection::leave (window, source);
    if (forget)
        lastDragsTargets.clearQuick();
}

bool MidiExportButton::isDropTargetAt (juce::Point<float> screenPosition)
{
    const auto at = juce::Desktop::getInstance().getDisplays().logicalToPhysical (screenPosition).roundToInt();
    return ExternalDragSelection::windowTakingDropsAt (at.x, at.y) != 0;
}

void MidiExportButton::endUnfinishedExternalDrag()
{
    // The framework ends its drag, and reports it, when its window loses the
    // drag's selection.
    ExternalDragSelection::giveUp();
}

bool MidiExportButton::startExternalDrag (const juce::File& file)
{
    juce::WeakReference<MidiExportButton> self (this);
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (
        juce::StringArray { file.getFullPathName() }, false, this, [self]
        {
            if (auto* button = self.get())
                button->externalDragEnded();
        });
}
