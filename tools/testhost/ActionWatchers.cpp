#include "tools/testhost/ActionWatchers.h"
#include "tools/testhost/ExternalTool.h"

ActionWatchers::~ActionWatchers()
{
    finish();
}

void ActionWatchers::add (ActionCondition condition, int withinMs, int afterMs, juce::StringArray command)
{
    threads.emplace_back ([this, condition = std::move (condition), withinMs, afterMs, command = std::move (command)] {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (! stop.load() && ! condition.holds())
        {
            if (juce::Time::getMillisecondCounterHiRes() - start > withinMs)
            {
                report ("when " + condition.timedOut (withinMs).fromFirstOccurrenceOf ("wait until ", false, false));
                break;
            }
            juce::Thread::sleep (10);
        }
        juce::Thread::sleep (afterMs);
        juce::String error;
        if (! ExternalTool::run (command, error))
            report (error);
    });
}

juce::String ActionWatchers::finish()
{
    for (auto& thread : threads)
        thread.join();
    threads.clear();
    const std::lock_guard<std::mutex> lock (mutex);
    return failure;
}

void ActionWatchers::report (const juce::String& message)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (failure.isEmpty())
        failure = message;
}
