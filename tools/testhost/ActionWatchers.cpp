/*
 * Polls a screen condition on a thread of its own for each add(), waits out the delay, queues
 * behind earlier watchers due no later, then runs an external tool. One mutex guards the delays,
 * the flags of commands that have run and the first failure; commandRan wakes those queued on the
 * flags. The thread list is outside that lock, so add() and finish() belong to one calling thread.
 */
#include "tools/testhost/ActionWatchers.h"
#include "tools/testhost/ExternalTool.h"
#include "tools/testhost/HostDisplay.h"
#include <algorithm>
#include <iostream>

ActionWatchers::~ActionWatchers()
{
    // Destroying a std::thread that is still joinable ends the process, so the watchers are joined
    // here too; a failure first found now is dropped.
    finish();
}

void ActionWatchers::add (ActionCondition condition, int withinMs, int afterMs, juce::StringArray command)
{
    std::vector<size_t> first; // the watchers whose commands come before this one's
    size_t index = 0;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // With delays 100 and 500 present, a new 300 waits for the first only. Equal delays run in
        // the order added, and since only lower indexes are collected, no two watchers can wait
        // for each other.
        for (size_t earlier = 0; earlier < delays.size(); ++earlier)
            if (delays[earlier] <= afterMs)
                first.push_back (earlier);
        index = delays.size();
        delays.push_back (afterMs);
        ranCommand.push_back (false);
    }
    threads.emplace_back ([this, condition = std::move (condition), withinMs, afterMs, command = std::move (command),
                           first = std::move (first), index] {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        bool held = false;
        while (! stop.load() && ! (held = condition.holds()))
        {
            // Checked after the condition, so a limit of 0 still allows one test.
            if (juce::Time::getMillisecondCounterHiRes() - start > withinMs)
            {
                report ("when " + condition.timedOut (withinMs).fromFirstOccurrenceOf ("wait until ", false, false)
                        + " [" + HostDisplay::describeScreen() + "]");
                break;
            }
            juce::Thread::sleep (10);
        }
        if (held) // one write: the script's lines go on meanwhile
            std::cout << ("when " + condition.name + ": held after "
                          + juce::String (juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start)) + " ms\n")
                      << std::flush;
        juce::Thread::sleep (afterMs);
        {
            std::unique_lock<std::mutex> lock (mutex);
            commandRan.wait (lock, [&] {
                return stop.load() || std::all_of (first.begin(), first.end(), [this] (size_t earlier) { return ranCommand[earlier]; });
            });
        }
        juce::String error;
        if (! ExternalTool::run (command, error))
            report (error);
        else if (command.joinIntoString (" ") == "xdotool key Escape" && condition.holds())
            waitUntilClosed (condition, command);
        {
            // Set even after a timeout or a failed command, or the watchers behind this one would
            // wait on. The lock keeps the change from falling between a waiter's test and its
            // sleep.
            const std::lock_guard<std::mutex> lock (mutex);
            ranCommand[index] = true;
        }
        commandRan.notify_all();
    });
}

void ActionWatchers::waitUntilClosed (const ActionCondition& condition, const juce::StringArray& command)
{
    // Escape closes what the condition saw: if that stays, the key
    // went astray and the window's own loop may hold the message thread
    // for good. Fail with where the keyboard focus was, and press once
    // more so the host can end and tell.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (condition.holds())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > closeWithinMs)
        {
            juce::String ignored;
            report ("when " + condition.name + ": still showing " + juce::String (closeWithinMs) + " ms after "
                    + command.joinIntoString (" ") + " (" + condition.seen() + ") [" + HostDisplay::describeScreen() + "]");
            ExternalTool::run (command, ignored);
            return;
        }
        juce::Thread::sleep (10);
    }
}

void ActionWatchers::abandon()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        stop.store (true);
    }
    commandRan.notify_all();
}

juce::String ActionWatchers::finish()
{
    // Joined before the lock is taken: the watchers need the mutex to report and to set their
    // flags, so holding it here would deadlock.
    for (auto& thread : threads)
        thread.join();
    threads.clear();
    const std::lock_guard<std::mutex> lock (mutex);
    delays.clear();
    ranCommand.clear();
    return failure;
}

void ActionWatchers::report (const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (failure.isEmpty())
        failure = message;
}
