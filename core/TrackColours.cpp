/*
 * Goes to the state tree on every call and keeps no copy, so a tree swapped in by a program load
 * shows at once.
 */
#include "core/TrackColours.h"

#include "core/DefaultTrackColours.h"
#include "core/ParameterIds.h"

TrackColours::TrackColours (juce::AudioProcessorValueTreeState& s) : state (s) {}

juce::String TrackColours::get (int index) const
{
    const auto& property = StateIds::trackColor (index);
    // Tests for presence: a stored empty text is returned.
    if (state.state.hasProperty (property))
        return state.state[property].toString();
    return getDefaultTrackColours()[index];
}

void TrackColours::set (int index, const juce::String& colour)
{
    if (state.state.isValid())
        state.state.setProperty (StateIds::trackColor (index), colour, nullptr);
}
