#include "tools/testhost/ActionScript.h"
#include "tools/testhost/ActionCondition.h"
#include "tools/testhost/ExternalTool.h"
#include "tools/testhost/HostDisplay.h"
#include "tools/testhost/ScreenCapture.h"

#include <iostream>

namespace
{
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Pumps the message loop until `done` holds or `ms` passed; false on time out.
bool pumpUntil (const std::function<bool()>& done, int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, ms);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        pump (20);
    }
    return true;
}
} // namespace

ActionScript::ActionScript (const ActionTargets& t) : targets (t)
{
}

bool ActionScript::isInput (const juce::String& verb)
{
    return verb == "click" || verb == "down" || verb == "up" || verb == "key";
}

void ActionScript::keepScreenBeforeInput()
{
    auto pixels = HostDisplay::screenPixels ({ 0, 0, 1 << 14, 1 << 14 });
    const std::lock_guard<std::mutex> lock (targets.screen->mutex);
    targets.screen->beforeInput = std::move (pixels);
}

bool ActionScript::run (const juce::String& script, juce::String& error)
{
    bool done = true;
    for (auto step : juce::StringArray::fromTokens (script, ";", "\""))
    {
        step = step.trim();
        if (step.isEmpty())
            continue;
        std::cout << "action: " << step << std::endl;
        const auto words = juce::StringArray::fromTokens (step, " ", "\"");
        if (! runStep (words, step, error))
        {
            done = false;
            break;
        }
        if (! isInput (words[0]))
        {
            const std::lock_guard<std::mutex> lock (targets.screen->mutex);
            targets.screen->beforeInput = {};
        }
        pump (20); // what the step set off, before the next one
    }
    if (! done)
        watchers.abandon();
    // A button a failed script left down would stay down for whatever uses
    // the display next.
    for (const auto& button : heldButtons)
    {
        juce::String ignored;
        ExternalTool::run ({ "xdotool", "mouseup", button }, ignored);
    }
    heldButtons.clear();
    if (const auto failure = watchers.finish(); done && failure.isNotEmpty())
    {
        error = failure;
        done = false;
    }
    for (auto& later : laterSteps)
        later->waitForProcessToFinish (30000);
    laterSteps.clear();
    return done;
}

// Waits on the message thread, pumping, until the condition at words[index] holds.
bool ActionScript::waitUntil (const juce::StringArray& words, int index, int fallbackMs, juce::String& error)
{
    ActionCondition condition;
    if (! ActionCondition::parse (words, index, targets, condition, error))
        return false;
    const auto within = ActionCondition::deadlineAt (words, index, fallbackMs);
    const auto nudging = words[index] == "nudging";
    if (index + (nudging ? 1 : 0) < words.size())
    {
        error = "unexpected: " + words.joinIntoString (" ", index);
        return false;
    }
    // A drag's source tells a window under it about the drag only when
    // the pointer moves after its last answer, so a hand holding a drag
    // keeps it stirring: a pixel every 100 ms. Always to a new place: the
    // framework's target tells its components of a position only when it
    // differs from the last one it got, and the source sends one per answer,
    // not per move. A pixel to and fro could line up with slow answers so
    // that the source sent every other move, all from the same place, and
    // the target then never heard of the drag. Rows of 40 pixels, 40 rows.
    auto nextNudge = juce::Time::getMillisecondCounter();
    int nudges = 0;
    const auto holds = [&] {
        if (condition.holds())
            return true;
        if (nudging && juce::Time::getMillisecondCounter() >= nextNudge)
        {
            constexpr int side = 40;
            ++nudges;
            const auto rowEnds = nudges % side == 0;
            const auto dx = rowEnds ? 1 - side : 1;
            const auto dy = ! rowEnds ? 0 : nudges % (side * side) == 0 ? 1 - side : 1;
            juce::String ignored;
            ExternalTool::run ({ "xdotool", "mousemove_relative", "--sync", "--", juce::String (dx), juce::String (dy) },
                               ignored);
            nextNudge = juce::Time::getMillisecondCounter() + 100;
        }
        return false;
    };
    if (pumpUntil (holds, within))
    {
        // What the host answered meanwhile (a drop target's status) reaches
        // the server before the next step's input.
        HostDisplay::syncHostDisplay();
        return true;
    }
    error = condition.timedOut (within) + " [" + HostDisplay::describeScreen() + "]";
    // Whether new input on the plug-in's connection sets it going: then
    // what it waited on lay read but unhandled in that connection's queue.
    juce::String ignored;
    ExternalTool::run ({ "xdotool", "mousemove_relative", "--sync", "--", "1", "0" }, ignored);
    ExternalTool::run ({ "xdotool", "mousemove_relative", "--sync", "--", "-1", "0" }, ignored);
    error << (pumpUntil (condition.holds, 2000) ? " (held once the pointer stirred)" : " (not even once the pointer stirred)");
    return false;
}

bool ActionScript::runStep (const juce::StringArray& words, const juce::String& step, juce::String& error)
{
    const auto& cwd = targets.cwd;
    const auto& verb = words[0];
    const auto button = words.size() > 1 ? words[1] : juce::String ("1");
    bool ok = true;
    if (verb == "wait" && words[1] == "until")
    {
        ok = waitUntil (words, 2, 30000, error);
    }
    else if (verb == "wait")
    {
        pump (words[1].getIntValue());
    }
    else if (verb == "move" && (words.size() == 3 || (words.size() == 4 && words[1] == "drop")))
    {
        // Down or up, the pointer moves as a hand moves it: the server
        // sends motion to whoever holds the pointer (a running drag's grab).
        const auto onDrop = words.size() == 4;
        if (onDrop && targets.dropZone == nullptr)
        {
            error = "move drop needs --drop-to";
            return false;
        }
        const auto at = ScreenCapture::originOf (onDrop ? *targets.dropZone : targets.editor)
                        + juce::Point<int> { words[words.size() - 2].getIntValue(), words[words.size() - 1].getIntValue() };
        ok = ExternalTool::movePointer (at.x, at.y, error);
    }
    else if (verb == "click" || verb == "down" || verb == "up")
    {
        keepScreenBeforeInput();
        const auto* command = verb == "click" ? "click" : verb == "down" ? "mousedown" : "mouseup";
        ok = ExternalTool::run ({ "xdotool", command, button }, error);
        if (verb == "down")
            heldButtons.addIfNotAlreadyThere (button);
        else
            heldButtons.removeString (button);
    }
    else if (verb == "key" && words.size() > 1)
    {
        keepScreenBeforeInput();
        ok = ExternalTool::run ({ "xdotool", "key", words[1] }, error);
    }
    else if (verb == "focus")
    {
        // The window manager activates the host's window; then the
        // plug-in's own window inside it takes the keyboard focus.
        auto* peer = targets.editor.getPeer();
        ok = peer != nullptr
             && ExternalTool::run ({ "xdotool", "windowactivate", "--sync",
                                     juce::String ((juce::pointer_sized_int) peer->getNativeHandle()) },
                                   error);
        if (ok && ! HostDisplay::focusInnermostWindowAt (peer->getNativeHandle(),
                                                          targets.editor.getBounds().getCentre()))
        {
            error = "no window inside the editor to focus";
            ok = false;
        }
        if (ok) // the ids a failure's description names
            std::cout << "focus: host window " << (juce::pointer_sized_uint) peer->getNativeHandle() << ", "
                      << HostDisplay::describeScreen() << std::endl;
    }
    else if (verb == "played" || verb == "dropped")
    {
        // Short forms of "wait until played" and "wait until dropped".
        const auto ms = words.size() > 1 ? words[1] : juce::String (verb == "played" ? "120000" : "30000");
        ok = waitUntil ({ "wait", "until", verb, "within", ms }, 2, 0, error);
    }
    else if (verb == "later" && words.size() >= 4 && (words[2] == "capture" || words[2] == "key"))
    {
        // On its own, MS from now, whatever the message thread is doing
        // then (a plug-in's modal menu may be running inside it).
        const auto seconds = juce::String (words[1].getIntValue() / 1000.0);
        const auto command = words[2] == "capture"
                                 ? "import -window root '" + cwd.getChildFile (words[3]).getFullPathName() + "'"
                                 : "xdotool key '" + words[3] + "'";
        auto child = std::make_unique<juce::ChildProcess>();
        ok = child->start (juce::StringArray { "sh", "-c", "sleep " + seconds + " && " + command }, 0);
        if (ok)
            laterSteps.push_back (std::move (child));
        else
            error = "could not start: " + command;
    }
    else if (verb == "until" && words.size() >= 2)
    {
        // Someone else drives the editor meanwhile (a test, a person with
        // xdotool) and creates FILE when done.
        ok = waitUntil ({ "wait", "until", "file", words[1], "within", words.size() > 2 ? words[2] : "60000" }, 2, 0, error);
    }
    else if (verb == "when" && words.size() >= 4)
    {
        int index = 1;
        ActionCondition condition;
        ok = ActionCondition::parse (words, index, targets, condition, error);
        if (ok && ! condition.onScreen)
        {
            error = "when watches only screen conditions: " + condition.name;
            ok = false;
        }
        const auto within = ActionCondition::deadlineAt (words, index, 30000);
        const auto after = words[index] == "after" && ActionCondition::isNumber (words[index + 1])
                               ? words[(index += 2) - 1].getIntValue()
                               : 0;
        juce::StringArray command;
        if (words[index] == "capture" && index + 2 == words.size())
            command = { "import", "-window", "root", cwd.getChildFile (words[index + 1]).getFullPathName() };
        else if (words[index] == "key" && index + 2 == words.size())
            command = { "xdotool", "key", words[index + 1] };
        if (ok && command.isEmpty())
        {
            error = "when needs capture FILE or key KEYS last: " + step;
            ok = false;
        }
        if (ok)
            watchers.add (std::move (condition), within, after, command);
    }
    else if (verb == "stray" && words.size() == 2 && words[1] == "drop")
    {
        // A drop on the host's window from no drag under way there, as a
        // source sends one after leaving the window when its answer came late.
        auto* peer = targets.editor.getPeer();
        ok = peer != nullptr && HostDisplay::sendDragMessage (peer->getNativeHandle(), "XdndDrop");
        if (! ok)
            error = "could not send the host's window a drop";
    }
    else if (verb == "capture" && words.size() == 2)
    {
        ok = ScreenCapture::save (cwd.getChildFile (words[1]), targets.editor, error);
    }
    else
    {
        error = "unknown action: " + step;
        return false;
    }
    return ok;
}
