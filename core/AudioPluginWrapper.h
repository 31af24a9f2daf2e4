#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Holds the hosted instrument. Reference-counted so that the audio thread,
    state saving and the editor can each hold it for the time of a use; the
    instrument is deleted with the last holder. The processor replaces or
    drops its own reference only while processing is suspended, so the audio
    thread never lets go of the last one. */
class AudioPluginWrapper : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioPluginWrapper>;

    explicit AudioPluginWrapper (std::unique_ptr<juce::AudioPluginInstance> hostedInstance)
        : instance (std::move (hostedInstance))
    {
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;

    /** The last bounds of the instrument's window as text, kept for its next
        editor; written by the editor side on the message thread. */
    juce::String windowPos;

    JUCE_DECLARE_NON_COPYABLE (AudioPluginWrapper)
};
