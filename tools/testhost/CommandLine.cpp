/*
 * Keeps the command line as a plain list of words and searches it afresh on each lookup, with no
 * parsing pass beforehand. Nothing here rejects an unknown option or converts a number; callers do
 * that with the text they get. The first two words are read as command and plug-in without a
 * bounds check of their own, so isComplete() has to be true before either is asked for. The list
 * does not change after construction, so lookups can come in any order and be repeated.
 */
#include "tools/testhost/CommandLine.h"

#include <iostream>

namespace
{
// A raw string, so spaces and line breaks are printed just as they stand here, and a closing
// parenthesis directly followed by a double quote would end it early. Defaults named in the text
// are not read from it: the 2 seconds and 1 cycle of the editor command, for instance, are
// fallbacks passed in EditorSession::run(), so text and code have to be changed together.
const char* const usageText = R"(usage:
  QuorvaneTestHost info PLUGIN
  QuorvaneTestHost play PLUGIN [options]
  QuorvaneTestHost editor PLUGIN [editor options]

PLUGIN is a .vst3 bundle or a VST2 .so.
play options:
  --events FILE      input events, one per line: "sample hexbyte hexbyte ..."
  --midi FILE        input Standard MIDI File (its tempo map gives the sample times)
  --length SAMPLES   how long to play (default: last input event + one second)
  --rate HZ          sample rate (48000)      --block N   block size (512)
  --bpm BPM          tempo (120)              --no-tempo  the play head reports no tempo
  --stopped          transport not playing    --loop A:B  loop from quarter note A to B
  --param NAME=V     set a parameter by name or id (normalised 0..1) before playing; repeatable
  --audio-thread     play from a thread of its own in real time, the message loop running beside it
  --starved          play from a thread of its own as an offline bounce: non-realtime, no message
                     loop until the end (the same output as --audio-thread is expected)
  --state-in FILE    restore plug-in state before playing
  --state-out FILE   save plug-in state after playing
  --out-midi FILE    write what the plug-in emitted as a MIDI file (a tick per sample when possible)
  --out-events FILE  write the emitted events as an event list (default: print them)
editor options (needs a display with a window manager, see scripts/with-display.sh):
  --seconds S        run the message loop this long per opening (2)
  --cycles N         open and close the editor N times (1); 0: never open it,
                     only run the message loop for --seconds (a baseline)
  --events FILE / --midi FILE
                     play these events over and over on a second thread, as
                     a DAW's audio thread does, while the editor is open
  --realtime         ... a block per block's duration, as an audio device paces it
  --actions "A; B"   before the last closing, drive the open editor through
                     xdotool, coordinates relative to the editor's top left:
                       focus (the host's window, then the plug-in's inside it) |
                       move X Y | move drop X Y (relative to the drop
                       zone) | click [BUTTON] | down [BUTTON] | up [BUTTON] |
                       key KEYS | wait MS | capture FILE |
                       stray drop (a drop on the host's window from no drag) |
                       wait until CONDITION [within MS] [nudging] (run the
                       loop until CONDITION holds, 30 s at most; fails after,
                       naming it; "nudging" moves the pointer a pixel at a
                       time meanwhile, as a hand holding a drag does, never
                       back to a place it was: rows of 40 pixels to the
                       right, 40 rows down) |
                       until FILE [MS] (wait until file FILE [within MS], 60 s
                       by default, while someone else drives the editor) |
                       played [MS] (wait until played, 120 s by default) |
                       dropped [MS] (wait until dropped, 30 s by default) |
                       when CONDITION [within MS] [after MS] capture FILE |
                       when CONDITION [within MS] [after MS] key KEYS (watched
                       on a thread of its own once this step runs: MS after
                       CONDITION first held; even while a plug-in's modal menu
                       holds the loop; only screen conditions; if CONDITION
                       did not hold in time, the step still acts and the run
                       fails; the steps act in the order their times come; a
                       window that Escape left showing fails the run) |
                       later MS capture FILE | later MS key KEYS (MS from now,
                       even while a plug-in's modal menu holds the loop)
                     conditions:
                       window      a window other than the host's own shows and
                                   has painted (a menu or call-out the editor
                                   opened): half its pixels differ from the
                                   screen before this step, or right after a
                                   click, down, up or key, before that (screen)
                       no-window   no such window shows any more (screen)
                       restored    the window the last "window" step waits for
                                   has shown, none shows now, and where it
                                   was the screen is as before it opened but
                                   for a fifth of the pixels (screen)
                       colour X Y W H RRGGBB [TOLERANCE]
                                   a pixel of that area of the editor is within
                                   TOLERANCE (12) of the colour in each channel
                                   (screen)
                       no-colour X Y W H RRGGBB [TOLERANCE]   ... none is (screen)
                       focus-inside  the keyboard focus is in a window inside
                                   the host's (the plug-in's own) (screen)
                       param NAME=TEXT   the parameter's text is TEXT
                       file FILE   FILE exists
                       played      the second thread played the events once
                       dragging    a window started a drag (it owns the drag-and-drop
                                   selection; screen)
                       drag-over   a drag is over the drop zone (--drop-to)
                       dropped     a file has been dropped on the drop zone
  --capture FILE     save an X-level capture of the screen as PNG (ImageMagick's
                     import) before the last closing, after the actions
  --print-param NAME print "param NAME = VALUE [TEXT]" before the last closing;
                     repeatable
  --drop-to FOLDER   also open a "Drop zone" window below the editor's: files
                     dropped on it are copied into FOLDER ("dropped: PATH"), and
                     an opening's --seconds end at its first drop; the last
                     opening keeps it for the actions; prints "windows: E D"
                     once both show, their X window ids in decimal
  prints "start: rss KB", "editor: W x H" for each opening, then once the loop ran
  "shown: editor W x H at X Y, window W x H, rss KB" and after each closing
  "closed: rss KB"; "audio: played the events once" when the second thread has
  played the whole list; at the end the message thread's and the process's CPU
  time and the blocks played. X errors are reported as "X error: ..." and do
  not end the host
)";
} // namespace

// Order and duplicates are kept as given, since an option finds its value by position and a
// repeatable one is found by its repeats.
CommandLine::CommandLine (juce::StringArray arguments) : words (std::move (arguments))
{
}

// The text has static storage, so the pointer stays valid for the whole run and is not to be
// freed.
const char* CommandLine::usage() noexcept
{
    return usageText;
}

// Returns the code instead of exiting, so a caller can write "return CommandLine::fail (...)" and
// still have its locals destroyed; in EditorSession::run() that is what stops and joins the audio
// thread.
int CommandLine::fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 2;
}

// Matches whole words, case included: "--seconds 5" gives "5", while "--seconds=5" is not found
// and gives the fallback. When an option is repeated, the first one counts.
juce::String CommandLine::value (const juce::String& option, const juce::String& fallback) const
{
    const auto index = words.indexOf (option);
    // An option that is the last word has no value and gives the fallback. Otherwise the next word
    // is taken whatever it is, even if it is an option itself.
    return index >= 0 && index + 1 < words.size() ? words[index + 1] : fallback;
}

juce::StringArray CommandLine::values (const juce::String& option) const
{
    juce::StringArray result;
    // For "editor P --print-param A --print-param B" the option is found at 2, which adds A, then
    // from 3 on at 4, which adds B; the search from 5 finds nothing and ends the loop. The false
    // means that case matters and is passed only to reach the start index. A trailing option
    // without a value ends the loop and adds nothing.
    for (int i = words.indexOf (option); i >= 0 && i + 1 < words.size(); i = words.indexOf (option, false, i + 1))
        result.add (words[i + 1]);
    return result;
}

// Callers tell "not given" by comparing with a default juce::File, which is also what an option
// without a following word gives. Whether the file exists is not checked.
juce::File CommandLine::file (const juce::String& option) const
{
    const auto name = value (option);
    // getChildFile() takes an absolute path as it is, so both forms work; a relative one is
    // resolved against the working folder at the time of this call.
    return name.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (name);
}
