#include "ui/widgets/ParameterUpdatePoller.h"

ParameterUpdatePoller::Client::Client()
{
    poller->add (*this);
}

ParameterUpdatePoller::Client::~Client()
{
    poller->remove (*this);
}

void ParameterUpdatePoller::Client::markPending() noexcept
{
    // The client's flag first: a pass that clears the poller's flag before
    // this store is followed by another one.
    pending.store (true, std::memory_order_release);
    poller->anyPending.store (true, std::memory_order_release);
}

void ParameterUpdatePoller::Client::cancelPending() noexcept
{
    pending.store (false, std::memory_order_release);
}

ParameterUpdatePoller::ParameterUpdatePoller()
    : MessageThreadClock::Client (intervalMilliseconds)
{
    startTicking();
}

ParameterUpdatePoller::~ParameterUpdatePoller()
{
    stopTicking();
}

void ParameterUpdatePoller::add (Client& client)
{
    JUCE_ASSERT_MESSAGE_THREAD
    clients.add (&client);
}

void ParameterUpdatePoller::remove (Client& client)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto index = clients.indexOf (&client);
    if (index < 0)
        return;

    clients.remove (index);
    if (index <= visiting)
        --visiting;
}

void ParameterUpdatePoller::clockTicked()
{
    if (! anyPending.exchange (false, std::memory_order_acq_rel))
        return;

    // A client's update may destroy other clients (a view rebuilding its
    // controls) or make new ones; `remove` keeps the index in step.
    for (visiting = 0; visiting < clients.size(); ++visiting)
    {
        auto* client = clients.getUnchecked (visiting);
        if (client->pending.exchange (false, std::memory_order_acq_rel))
            client->handlePendingUpdate();
    }
    visiting = -1;
}
