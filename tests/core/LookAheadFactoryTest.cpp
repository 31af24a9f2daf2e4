/*
 * Walks a table of host types and executable paths and checks which kind of look-ahead the factory
 * builds for each. The path matters where the type is UnknownHost: those two rows differ only in
 * path, yet expect different kinds.
 */
#include "core/LookAheadFactory.h"

#include "engine/lookahead/HostLoopLookAhead.h"
#include "engine/lookahead/SessionViewHostLookAhead.h"

#include <gtest/gtest.h>

TEST (LookAheadFactory, ChoosesTheKindByHostType)
{
    using Type = juce::PluginHostType::HostType;
    struct Case { Type type; const char* path; bool sessionView; };
    const Case cases[] = {
        { Type::AbletonLive6, "", true },         { Type::AbletonLive10, "", true },
        { Type::AbletonLive11, "", true },        { Type::AbletonLiveGeneric, "", true },
        { Type::AvidProTools, "", true },         { Type::BitwigStudio, "", true },
        { Type::UnknownHost, "C:\\Program Files\\Native Instruments\\Maschine 2\\Maschine 2.exe", true },
        { Type::Reaper, "", false },              { Type::SteinbergCubase10, "", false },
        { Type::UnknownHost, "/usr/bin/QuorvaneTestHost", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        SCOPED_TRACE ((int) c.type);
        const auto lookAhead = LookAheadFactory::createForHost (c.type, c.path, {});
        // Both casts are checked, so a null result fails as well: it would be neither kind, while
        // each row expects exactly one.
        EXPECT_EQ (dynamic_cast<SessionViewHostLookAhead*> (lookAhead.get()) != nullptr, c.sessionView);
        EXPECT_EQ (dynamic_cast<HostLoopLookAhead*> (lookAhead.get()) != nullptr, ! c.sessionView);
    }
}
