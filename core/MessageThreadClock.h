#pragma once

#include <juce_events/juce_events.h>
#include <atomic>
#include <vector>

/** The one timer behind the message-thread work of every instance.

    Each client asks for a period (a multiple of the 10 ms tick, rounded up)
    and, between startTicking and stopTicking, is called on the message
    thread at that period. As with a juce::Timer, the derived class starts
    once it is built and stops in its own destructor, so no call reaches a
    half-made or half-destroyed object. All instances and
    their invokers share the tick, so the process wakes once per tick however
    many instances it holds, where one timer per client used to wake it at
    unrelated moments. A client's call is meant to be a flag check when there
    is nothing to do.

    One clock per binary, held by its clients through a SharedResourcePointer:
    it exists while some client does. Clients may be made and destroyed on any
    thread (a host builds and deletes instances on threads of its own);
    stopping one while the message thread is calling it waits until that one
    call returns (a client's memory must outlive its call), unless the
    stopping thread is the one making the call, whether or not the framework
    counts it as the message thread then (a host that drives the message
    loop from its own calls may hand it from thread to thread). No other
    client's call, and no pass, is waited for. */
class MessageThreadClock : private juce::Timer
{
public:
    static constexpr int tickMilliseconds = 10;

    class Client
    {
    public:
        explicit Client (int periodMilliseconds);
        virtual ~Client(); // stops, should the derived class not have

        void startTicking(); // any thread; the first call comes a full period later
        void stopTicking();  // any thread

        int getPeriodTicks() const noexcept { return periodTicks; }

        /** Message thread, once per period. */
        virtual void clockTicked() = 0;

    private:
        friend class MessageThreadClock;

        juce::SharedResourcePointer<MessageThreadClock> clock;
        const int periodTicks;
        int ticksLeft;
        bool ticking = false; // guarded by the clock's lock

        JUCE_DECLARE_NON_COPYABLE (Client)
    };

    MessageThreadClock();
    ~MessageThreadClock() override;

    /** The clients registered right now (for tests and figures). */
    int getNumClients() const;

private:
    void add (Client&);
    void remove (Client&);
    void timerCallback() override;

    juce::CriticalSection lock; // the list and the two fields below; never held during a client's call
    std::vector<Client*> clients;
    size_t visiting = 0;
    Client* calling = nullptr;
    juce::Thread::ThreadID callingThread = nullptr;
    bool inPass = false;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadClock)
};
