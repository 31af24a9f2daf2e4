/*
 * Turns the words of a script step into a condition that can be polled. Parsing matches the first
 * word, checks its arguments and stores closures: one tests whether the condition holds, another
 * may describe the present state for a failure message. Nothing waits here; callers poll the test,
 * read an optional deadline from the words that follow, and ask for the failure text once time is
 * up. The window conditions also share mutex-guarded screen state, through which a "window" step
 * leaves "restored" the earlier picture and the place where the window appeared.
 */
#include "tools/testhost/ActionCondition.h"
#include "tools/testhost/AudioThread.h"
#include "tools/testhost/HostDisplay.h"
#include "tools/testhost/ScreenCapture.h"
#include "tools/testhost/TestHost.h"

// The emptiness test is needed because containsOnly() is true for an empty string, which is also
// what StringArray gives for an index past its end. A sign fails too, so "-5" is no number.
bool ActionCondition::isNumber (const juce::String& word)
{
    return word.isNotEmpty() && word.containsOnly ("0123456789");
}

// `index` moves only on success, so a failed parse leaves it at the condition's first word.
// `condition` must come in freshly made: branches without a `seen` or `onScreen` of their own rely
// on the defaults. The closures keep pointers to the parameter and the audio object, which must
// outlive them.
bool ActionCondition::parse (const juce::StringArray& words, int& index, const ActionTargets& targets,
                             ActionCondition& condition, juce::String& error)
{
    const auto what = words[index];
    const auto first = index;
    if (what == "window" || what == "no-window" || what == "restored")
    {
        // A copy taken at parsing: a window whose id is not in it counts as another's, even if it
        // was already open.
        const auto own = targets.ownWindows;
        const auto others = [own] {
            std::vector<HostDisplay::TopLevelWindow> result;
            for (const auto& window : HostDisplay::showingTopLevelWindows())
                if (own.count (window.id) == 0)
                    result.push_back (window);
            return result;
        };
        auto& screen = targets.screen;
        if (what == "window")
        {
            // Opened and painted: most of its pixels differ from what was
            // there before (a window just mapped still shows what it covers).
            // Right after a click or key, "before" is the screen ahead of that
            // input: the window it opens may have painted by now.
            std::shared_ptr<juce::Image> before;
            {
                const std::lock_guard<std::mutex> lock (screen->mutex);
                if (screen->beforeInput.isValid())
                    before = std::make_shared<juce::Image> (screen->beforeInput);
            }
            if (before == nullptr)
                before = std::make_shared<juce::Image> (HostDisplay::screenPixels ({ 0, 0, 1 << 14, 1 << 14 }));
            {
                const std::lock_guard<std::mutex> lock (screen->mutex);
                // Kept for a later "restored" and for the failure text. Clearing the flag stops a
                // window seen by an earlier step from satisfying that "restored".
                screen->before = *before;
                screen->windowSeen = false;
            }
            condition.holds = [others, before, screen] {
                for (const auto& window : others())
                    if (ScreenCapture::shareChanged (*before, window.bounds) >= 0.5f)
                    {
                        // Locked only to store the result, after the slower screen comparison. The
                        // mutex is not recursive, so no caller may hold it while calling `holds`
                        // or `seen`.
                        const std::lock_guard<std::mutex> lock (screen->mutex);
                        screen->lastWindow = window.bounds;
                        screen->windowSeen = true;
                        return true;
                    }
                return false;
            };
        }
        else if (what == "no-window")
        {
            // Holds at once if no other window has opened yet, unlike "restored".
            condition.holds = [others] { return others().empty(); };
        }
        else
        {
            // Opened, closed, and the editor has painted over where it was
            // again. Opened first: on a loaded machine the click that opens
            // it may reach the plug-in after this step began, and no window
            // yet is not the same as none any more.
            condition.holds = [others, screen] {
                // The flag is tested first, so `lastWindow` is read only after a "window"
                // condition has filled it in. The limits differ: at a share of 0.3 a window counts
                // neither as opened nor as painted over.
                const std::lock_guard<std::mutex> lock (screen->mutex);
                return screen->windowSeen && others().empty()
                       && ScreenCapture::shareChanged (screen->before, screen->lastWindow) < 0.2f;
            };
        }
        condition.seen = [others, screen, restored = what == "restored"] {
            const auto showing = others();
            auto seen = juce::String ((int) showing.size()) + " other window(s) showing";
            const std::lock_guard<std::mutex> lock (screen->mutex);
            if (restored && ! screen->windowSeen)
                seen << ", none seen opening since the last \"window\" step";
            for (const auto& window : showing)
                seen << ", at " << window.bounds.toString() << " "
                     << juce::roundToInt (100.0f * ScreenCapture::shareChanged (screen->before, window.bounds))
                     << "% changed";
            return seen;
        };
        condition.onScreen = true;
        index += 1;
    }
    else if ((what == "colour" || what == "no-colour") && index + 5 < words.size()
             && isNumber (words[index + 1]) && isNumber (words[index + 2]) && isNumber (words[index + 3])
             && isNumber (words[index + 4]) && words[index + 5].containsOnly ("0123456789abcdefABCDEF"))
    {
        // Script coordinates are relative to the editor. Its origin is added once, here, so the
        // area stays fixed on the screen while the condition is polled.
        const auto area = juce::Rectangle<int> (words[index + 1].getIntValue(), words[index + 2].getIntValue(),
                                                words[index + 3].getIntValue(), words[index + 4].getIntValue())
                          + ScreenCapture::originOf (targets.editor);
        // Six hex digits leave the alpha at zero, so it is forced to opaque.
        const auto colour = juce::Colour ((juce::uint32) words[index + 5].getHexValue32()).withAlpha ((juce::uint8) 255);
        index += 6;
        // The tolerance is optional: after "colour 10 20 4 4 ff8000", a following "8" is taken as
        // the tolerance, while "within" is left for deadlineAt() and 12 applies.
        const auto tolerance = isNumber (words[index]) ? words[index++].getIntValue() : 12;
        // The nearest pixel's largest channel distance; 256 when nothing could be read.
        const auto nearest = [area, colour] {
            const auto pixels = HostDisplay::screenPixels (area);
            int best = 256;
            for (int y = 0; y < pixels.getHeight(); ++y)
                for (int x = 0; x < pixels.getWidth(); ++x)
                    best = juce::jmin (best, ScreenCapture::distance (pixels.getPixelAt (x, y), colour));
            return best;
        };
        const auto wanted = what == "colour";
        // With the nearest pixel 9 away and a tolerance of 12, "colour" holds and "no-colour" does
        // not.
        condition.holds = [nearest, tolerance, wanted] { return (nearest() <= tolerance) == wanted; };
        condition.seen = [nearest] { return "the nearest pixel is " + juce::String (nearest()) + " away"; };
        condition.onScreen = true;
    }
    else if (what == "param" && words[index + 1].contains ("="))
    {
        // Split at the last "=", so "a=b=1" means parameter "a=b" with text "1": a name may
        // contain the sign, a value may not.
        const auto name = words[index + 1].upToLastOccurrenceOf ("=", false, false);
        const auto text = words[index + 1].fromLastOccurrenceOf ("=", false, false);
        auto* parameter = targets.host.findParameter (name);
        if (parameter == nullptr)
        {
            error = "no parameter " + name;
            return false;
        }
        // Compares the displayed text exactly, including case and any unit, not the underlying
        // number.
        condition.holds = [parameter, text] { return parameter->getCurrentValueAsText() == text; };
        condition.seen = [parameter] { return "it is " + parameter->getCurrentValueAsText(); };
        index += 2;
    }
    else if (what == "file" && words[index + 1].isNotEmpty())
    {
        const auto file = targets.cwd.getChildFile (words[index + 1]);
        // A directory of that name satisfies this as well.
        condition.holds = [file] { return file.exists(); };
        index += 2;
    }
    else if (what == "played")
    {
        const auto* audio = targets.audio;
        if (audio == nullptr)
        {
            error = "played needs --events or --midi";
            return false;
        }
        condition.holds = [audio] { return audio->rounds() > 0; };
        index += 1;
    }
    else if (what == "focus-inside")
    {
        auto* peer = targets.editor.getPeer();
        // Fetched during parsing, on the message thread, so that polling needs only the handle and
        // not the component.
        auto* window = peer != nullptr ? peer->getNativeHandle() : nullptr;
        condition.holds = [window] { return HostDisplay::focusInside (window); };
        condition.onScreen = true;
        index += 1;
    }
    else if (what == "dragging")
    {
        condition.holds = [] { return HostDisplay::dragSelectionOwned(); };
        condition.onScreen = true;
        index += 1;
    }
    else if (what == "drag-over" || what == "dropped")
    {
        if (targets.dropZone == nullptr)
        {
            error = what + " needs --drop-to";
            return false;
        }
        // Counted over the whole opening: the drop may land while the
        // release step's own loop runs.
        const auto dropped = targets.droppedFiles;
        // `onScreen` stays false for both words, so a "when" step refuses them.
        condition.holds = what == "dropped" ? std::function<bool()> ([dropped] { return dropped() > 0; })
                                            : targets.dragOver;
        condition.seen = [] {
            return HostDisplay::dragSelectionOwned() ? "a drag's source owns the selection" : "no drag was started";
        };
        index += 1;
    }
    else
    {
        error = "unknown condition: " + words.joinIntoString (" ", first);
        return false;
    }
    // Only the condition's own words: in "wait until played within 500", `first` is 2 and `index`
    // 3, giving "played".
    condition.name = words.joinIntoString (" ", first, index - first);
    return true;
}


// With "within 500" at `index` 3, it moves to 5 and returns word 4, 500. If no number follows
// "within", `index` stays put and the caller meets the word as an unexpected one.
int ActionCondition::deadlineAt (const juce::StringArray& words, int& index, int fallback)
{
    if (words[index] != "within" || ! isNumber (words[index + 1]))
        return fallback;
    index += 2;
    return words[index - 1].getIntValue();
}

// `seen` runs now, so the text tells the state after the deadline, not during the wait. Conditions
// that left it at its default add no brackets.
juce::String ActionCondition::timedOut (int ms) const
{
    auto message = "wait until " + name + ": did not hold within " + juce::String (ms) + " ms";
    if (const auto what = seen(); what.isNotEmpty())
        message << " (" << what << ")";
    return message;
}

