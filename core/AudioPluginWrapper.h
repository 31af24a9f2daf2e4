#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Holds the hosted instrument. Reference-counted so that state saving and
    the editor can each hold it for the time of a use. The audio thread holds
    no reference (HostedInstrumentHost renders through a pointer it
    announces), and a replaced wrapper is let go on the message thread once
    it is the last holder, so the instrument is deleted there. */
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
