#include "core/MidiRouter.h"

#include "engine/MidiAppender.h"
#include "engine/StageBuffer.h"

#include <array>
#include <optional>

namespace
{
constexpr int maxAppendedOutputs = 8;

enum class Kind
{
    note,     // note-on, note-off or polyphonic key pressure
    dropped,  // MIDI clock, active sensing
    other
};

Kind classify (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 1)
        return Kind::other;

    const auto status = data[0];
    if (status >= 0x80 && status <= 0xaf)
        return Kind::note;
    if (status == 0xf8 || status == 0xfe)
        return Kind::dropped;
    return Kind::other;
}

int noteNumber (const juce::MidiMessage& message)
{
    return message.getRawDataSize() > 1 ? message.getRawData()[1] : 0;
}
} // namespace

void MidiRouter::addRoute (int inputIndex, RoutingFunction function)
{
    // multimap keeps insertion order among equal keys
    routes.emplace (inputIndex, std::move (function));
}

void MidiRouter::route (const juce::Array<juce::MidiBuffer>& inputs, juce::Array<juce::MidiBuffer>& outputs) const
{
    // Outputs fill in time order: appending is cheap, addEvent scans each time.
    std::array<std::optional<MidiAppender>, maxAppendedOutputs> appenders;
    for (int o = 0; o < juce::jmin (outputs.size(), maxAppendedOutputs); ++o)
        appenders[(size_t) o].emplace (outputs.getReference (o));

    for (int i = 0; i < inputs.size(); ++i)
    {
        const auto [first, last] = routes.equal_range (i);
        if (first == last)
            continue;

        for (const auto metadata : inputs.getReference (i))
        {
            // Routes classify by the status and first data bytes: a long event
            // (system exclusive) is shown as its first bytes, which fit in
            // the message's own storage, and goes on whole.
            const juce::MidiMessage message (metadata.data, juce::jmin (metadata.numBytes, StageBuffer::inlineBytes),
                                             metadata.samplePosition);
            for (auto it = first; it != last; ++it)
            {
                const auto target = it->second (message);
                if (target >= 0 && target < maxAppendedOutputs && target < outputs.size())
                    appenders[(size_t) target]->add (metadata.data, metadata.numBytes, metadata.samplePosition);
                else if (target >= 0 && target < outputs.size())
                    outputs.getReference (target).addEvent (metadata.data, metadata.numBytes, metadata.samplePosition);
            }
        }
    }
}

int MidiRouter::chordRoute (const juce::MidiMessage& message)
{
    switch (classify (message))
    {
        case Kind::note:    return noteNumber (message) < 60 ? 0 : -1;
        case Kind::dropped: return -1;
        case Kind::other:   break;
    }
    return 0;
}

int MidiRouter::melodyRoute (const juce::MidiMessage& message)
{
    switch (classify (message))
    {
        case Kind::note:    return noteNumber (message) >= 60 ? 1 : -1;
        case Kind::dropped: return -1;
        case Kind::other:   break;
    }
    return 1;
}
