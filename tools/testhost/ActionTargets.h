#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

class AudioThread;
class TestHost;

/** What an --actions script acts on: the editor, and what the options added. */
struct ActionTargets
{
    juce::Component& editor;
    juce::File cwd;
    TestHost& host;
    juce::Component* dropZone = nullptr; // with --drop-to
    std::function<int()> droppedFiles = [] { return 0; };
    std::function<bool()> dragOver = [] { return false; };
    const AudioThread* audio = nullptr;    // with --events or --midi
    std::set<juce::uint64> ownWindows {};  // the top-level windows showing as the actions begin

    // What the window conditions share: the screen before the last "window"
    // step, where the window it saw opened and whether it has opened yet, and
    // the screen as it was before the step just run when that step was input
    // (null after any other step).
    struct Screen
    {
        std::mutex mutex;
        juce::Image before;
        juce::Rectangle<int> lastWindow;
        bool windowSeen = false;
        juce::Image beforeInput;
    };
    std::shared_ptr<Screen> screen = std::make_shared<Screen>();
};
