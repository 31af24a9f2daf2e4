#include "core/MessageThreadClock.h"

#include <algorithm>
#include <thread>

MessageThreadClock::Client::Client (int periodMilliseconds)
    : periodTicks (juce::jmax (1, (periodMilliseconds + tickMilliseconds - 1) / tickMilliseconds)),
      ticksLeft (periodTicks)
{
}

MessageThreadClock::Client::~Client()
{
    stopTicking();
}

void MessageThreadClock::Client::startTicking()
{
    clock->add (*this);
}

void MessageThreadClock::Client::stopTicking()
{
    clock->remove (*this);
}

MessageThreadClock::MessageThreadClock()
{
    clients.reserve (64);
    startTimer (tickMilliseconds);
}

MessageThreadClock::~MessageThreadClock()
{
    stopTimer();

    // The last client may go on another thread while the message thread
    // finishes a pass that no longer calls anyone. Deleted by its own pass (a
    // call destroying the last client) it would wait for itself: no client's
    // call may end the last instance.
    const juce::ScopedLock sl (lock);
    jassert (! (inPass && juce::MessageManager::existsAndIsCurrentThread()));
    while (inPass)
    {
        const juce::ScopedUnlock ul (lock);
        std::this_thread::yield();
    }
}

int MessageThreadClock::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return (int) clients.size();
}

void MessageThreadClock::add (Client& client)
{
    const juce::ScopedLock sl (lock);
    if (client.ticking)
        return;
    client.ticking = true;
    // Clients started within one tick share it from then on (the editor's
    // 50 ms views repaint in one pass); one more when the running pass will
    // count it down already.
    client.ticksLeft = client.periodTicks + (inPass ? 1 : 0);
    clients.push_back (&client);
}

void MessageThreadClock::remove (Client& client)
{
    const juce::ScopedLock sl (lock);
    if (! client.ticking)
        return;
    client.ticking = false;
    const auto found = std::find (clients.begin(), clients.end(), &client);

    const auto index = (size_t) std::distance (clients.begin(), found);
    clients.erase (found);
    if (inPass && index <= visiting)
        --visiting; // wraps below 0, and the pass's ++ brings it back

    // Another thread must not free a client the message thread is inside;
    // the thread making the call may (a call destroying its own client).
    const auto self = juce::Thread::getCurrentThreadId();
    while (calling == &client && callingThread != self)
    {
        const juce::ScopedUnlock ul (lock);
        std::this_thread::yield();
    }
}

void MessageThreadClock::timerCallback()
{
    const juce::ScopedLock sl (lock);
    inPass = true;

    // A call may destroy clients (its own included) or make new ones;
    // `remove` keeps the index in step, and a new one waits its full period.
    for (visiting = 0; visiting < clients.size(); ++visiting)
    {
        auto* client = clients[visiting];
        if (--client->ticksLeft > 0)
            continue;
        client->ticksLeft = client->periodTicks;

        calling = client;
        callingThread = juce::Thread::getCurrentThreadId();
        {
            const juce::ScopedUnlock ul (lock);
            client->clockTicked();
        }
        calling = nullptr;
    }

    inPass = false;
}
