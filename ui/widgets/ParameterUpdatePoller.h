#pragma once

#include "core/MessageThreadClock.h"
#include <atomic>

/** Carries parameter changes made off the message thread (host automation on
    the audio thread) to the controls bound to them.

    The changing thread only raises two flags, the client's and the poller's;
    every 20 ms the process's MessageThreadClock notices them and lets each flagged
    client update its control. So automation never posts a message, takes the
    message queue's lock or allocates, however many controls are bound.

    One poller per binary, shared by every live client through a
    SharedResourcePointer: it exists while some attachment does. Clients are
    made and destroyed on the message thread. */
class ParameterUpdatePoller : private MessageThreadClock::Client
{
public:
    class Client
    {
    public:
        Client();
        virtual ~Client();

        void markPending() noexcept;   // any thread
        void cancelPending() noexcept; // message thread

        /** Message thread: a change flagged by markPending has arrived. */
        virtual void handlePendingUpdate() = 0;

    private:
        friend class ParameterUpdatePoller;

        juce::SharedResourcePointer<ParameterUpdatePoller> poller;
        std::atomic<bool> pending { false };

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    ParameterUpdatePoller();
    ~ParameterUpdatePoller() override;

    static constexpr int intervalMilliseconds = 20;

private:
    void add (Client&);
    void remove (Client&);
    void clockTicked() override;

    juce::Array<Client*> clients;
    int visiting = -1; // index of the client being updated, so a client may go mid-pass
    std::atomic<bool> anyPending { false };

    JUCE_DECLARE_NON_COPYABLE (ParameterUpdatePoller)
};
