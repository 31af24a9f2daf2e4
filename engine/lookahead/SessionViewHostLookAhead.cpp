#include "engine/lookahead/SessionViewHostLookAhead.h"

SessionViewHostLookAhead::SessionViewHostLookAhead (PrepareChord prepareChord)
    : autoDetect (prepareChord), hostLoop (prepareChord)
{
}

SessionViewHostLookAhead::~SessionViewHostLookAhead() = default;

void SessionViewHostLookAhead::prepare (double newSampleRate, int blockSize)
{
    LoopBasedSSMALookAhead::prepare (newSampleRate, blockSize);
    autoDetect.prepare (newSampleRate, blockSize);
    hostLoop.prepare (newSampleRate, blockSize);
}

void SessionViewHostLookAhead::process (juce::MidiBuffer& midi, juce::AudioPlayHead* playHead, int numSamples)
{
    const auto position = readPosition (playHead);
    if (! position.hasValue())
        return;

    if (position->getIsLooping())
        hostLoop.process (midi, playHead, numSamples);
    else
        autoDetect.process (midi, playHead, numSamples);
}

bool SessionViewHostLookAhead::isSessionViewHost (juce::PluginHostType::HostType type, const juce::String& hostPath)
{
    using Type = juce::PluginHostType::HostType;
    const Type sessionViewTypes[] = { Type::AbletonLive6, Type::AbletonLive7, Type::AbletonLive8,
                                      Type::AbletonLive9, Type::AbletonLive10, Type::AbletonLive11,
                                      Type::AbletonLiveGeneric, Type::AvidProTools, Type::BitwigStudio };
    if (std::find (std::begin (sessionViewTypes), std::end (sessionViewTypes), type) != std::end (sessionViewTypes))
        return true;
    return juce::File::createFileWithoutCheckingPath (hostPath).getFileName().containsIgnoreCase ("Maschine");
}

std::unique_ptr<LoopBasedSSMALookAhead> SessionViewHostLookAhead::createForHost (juce::PluginHostType::HostType type,
                                                                               const juce::String& hostPath,
                                                                               PrepareChord prepareChord)
{
    if (isSessionViewHost (type, hostPath))
        return std::make_unique<SessionViewHostLookAhead> (std::move (prepareChord));
    return std::make_unique<HostLoopLookAhead> (std::move (prepareChord));
}
