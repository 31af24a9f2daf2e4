/*
 * Picks one of two look-ahead classes for the host, testing its type first and its file name only
 * when no type matches.
 */
#include "core/LookAheadFactory.h"

#include "engine/lookahead/HostLoopLookAhead.h"
#include "engine/lookahead/SessionViewHostLookAhead.h"

#include <algorithm>

bool LookAheadFactory::isSessionViewHost (juce::PluginHostType::HostType type, const juce::String& hostPath)
{
    using Type = juce::PluginHostType::HostType;
    const Type sessionViewTypes[] = { Type::AbletonLive6, Type::AbletonLive7, Type::AbletonLive8,
                                      Type::AbletonLive9, Type::AbletonLive10, Type::AbletonLive11,
                                      Type::AbletonLiveGeneric, Type::AvidProTools, Type::BitwigStudio };
    if (std::find (std::begin (sessionViewTypes), std::end (sessionViewTypes), type) != std::end (sessionViewTypes))
        return true;
    // Only the last part of the path counts: "Maschine 2.exe" matches in any letter case, but a
    // host that merely sits in a folder of that name does not. An empty path gives an empty name
    // and no match.
    return juce::File::createFileWithoutCheckingPath (hostPath).getFileName().containsIgnoreCase ("Maschine");
}

std::unique_ptr<LoopBasedSSMALookAhead> LookAheadFactory::createForHost (juce::PluginHostType::HostType type,
                                                                        const juce::String& hostPath,
                                                                        LoopBasedSSMALookAhead::PrepareChord prepareChord)
{
    if (isSessionViewHost (type, hostPath))
        return std::make_unique<SessionViewHostLookAhead> (std::move (prepareChord));
    return std::make_unique<HostLoopLookAhead> (std::move (prepareChord));
}
