#pragma once

#include "ui/views/KeyboardView.h"
#include <memory>

/** The panel around one editor piano, "CHORD" or "MELODY LOCK".

    Owns the keyboard state of the notes sounding on its side and the
    `KeyboardView` that draws it, chooses the view's help texts by its title
    and passes the view's key events on to its listeners (the main view,
    which writes the view's labels and marks directly). Message thread. */
class KeyboardMappingView : public juce::Component,
                            public KeyboardView::Listener
{
public:
    struct Listener
    {
        virtual ~Listener() = default;
        virtual void mappingKeyPressed (KeyboardMappingView* source, int pitchClass) = 0;
        virtual void mappingKeyReleased (KeyboardMappingView* source, int pitchClass) = 0;
        virtual void chordEditorVisibilityRequested (KeyboardMappingView* source, bool visible) = 0; // not called by the panel
        virtual void mappingKeyRightClicked (KeyboardMappingView* source, int pitchClass, bool inUpperArea) = 0;
    };

    static constexpr float keyWidth = 67.0f;

    explicit KeyboardMappingView (const juce::String& title);
    ~KeyboardMappingView() override;

    void addListener (Listener* listener);
    void removeListener (Listener* listener); // its first occurrence, if any

    juce::MidiKeyboardState& getKeyboardState() noexcept { return keyboardState; }

    /** The picture under the panel: the panel and its keyboard, which
        covers it, become opaque and draw it in the keys' gaps. */
    void setBackdrop (PrescaledDrawableImage* picture);

    void resized() override;

    void pianoKeyPressed (KeyboardView* source, int pitchClass) override;
    void pianoKeyReleased (KeyboardView* source, int pitchClass) override;
    void pianoKeyRightClicked (KeyboardView* source, int pitchClass, bool inUpperArea) override;

private:
    juce::MidiKeyboardState keyboardState;
    juce::Array<Listener*> listeners;

public:
    const std::unique_ptr<KeyboardView> keyboardView;

private:
    template <typename Call>
    void callListeners (Call&& call);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyboardMappingView)
};
