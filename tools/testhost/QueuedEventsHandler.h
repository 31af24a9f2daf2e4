#pragma once

#include <juce_events/juce_events.h>

/** While it exists, the X events the host's connection read ahead are
    handled within a few milliseconds, whichever loop runs the message
    thread (the host's own, a plug-in's modal menu): see
    HostDisplay::handleQueuedEvents. Message thread. */
class QueuedEventsHandler : private juce::Timer
{
public:
    QueuedEventsHandler();
    ~QueuedEventsHandler() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedEventsHandler)
};
