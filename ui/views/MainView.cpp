/*
 * Builds the editor's main view and keeps its controls in step with the processor. Parameters
 * reach the controls through attachments, and `parameterValueChanged` handles what depends on
 * them, such as marks and enabled states. Engine events come through the processor's listener
 * calls, which may arrive on another thread: chord key changes and program loads are then passed
 * to the message thread by invokers, while sounding notes go into the panels' keyboard states.
 * Clicks on the panels go back to the processor as notes or, on the right button, as parameter
 * changes and menus.
 */
#include "ui/views/MainView.h"

#include "core/ParameterIds.h"
#include "engine/VelocityPatternProcessor.h"
#include "engine/theory/ChordProgressionTable.h"
#include "engine/theory/ScaleTable.h"
#include "ui/CustomMenus/KeySelectionMenu.h"
#include "ui/CustomMenus/ScaleSelectionMenu.h"
#include "ui/lookandfeel/ComponentProperties.h"
#include "ui/lookandfeel/EmbeddedResources.h"
#include "ui/views/BlackKeyboardComponent.h"
#include "ui/views/ChordProgressionComboBox.h"
#include "ui/views/FxChainComponent.h"
#include "ui/views/StepSequencerView.h"
#include "ui/views/TooltipView.h"

#include "ui/views/HeaderView.h"
#include "ui/views/PluginWindow.h"

namespace
{
// The tooltips hold an en dash as UTF-8 bytes, and JUCE's constructor from a plain char pointer
// expects ASCII.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

constexpr int viewWidth = 992;
constexpr int baseHeight = 450;
constexpr int keyboardStripHeight = 39;
constexpr int tooltipStripHeight = 42;
constexpr int lowestBlackKeyboardKey = 35;

// Black keys in order, as they index key shifters, chord groups and arpeggio presets.
constexpr int blackKeys[] = { 1, 3, 6, 8, 10 };

// Pitch class 6 gives 2; a white key gives -1, which callers use as their test for white keys.
int blackKeyIndex (int pitchClass) noexcept
{
    for (int i = 0; i < 5; ++i)
        if (blackKeys[i] == pitchClass)
            return i;
    return -1;
}

// Keeps the first of equal labels and their order. Menu building and result handling both use it,
// so that item n means the same label in both.
juce::StringArray withoutDuplicates (const juce::StringArray& labels)
{
    juce::StringArray unique;
    for (const auto& label : labels)
        if (! unique.contains (label))
            unique.add (label);
    return unique;
}
constexpr int lowestPanelKey = 36; // the panels' keys, by pitch class

// The marks change on a played chord at most: only the keys whose marks
// changed are redrawn, and a refresh with nothing new redraws nothing.
void setMarks (KeyboardView& view, std::array<bool, 12>& marks, const std::array<bool, 12>& wanted)
{
    for (int i = 0; i < 12; ++i)
    {
        if (marks[(size_t) i] == wanted[(size_t) i])
            continue;
        marks[(size_t) i] = wanted[(size_t) i];
        // Pitch class 4 is the panel key 40.
        view.repaintNoteAtTick (lowestPanelKey + i);
    }
}
} // namespace

MainView::MainView (QuorvaneAudioProcessor& owner)
    : processor (&owner),
      mappingBox (juce::String())
{
    // Both invokers have to exist before `processor->addListener` below, because the processor's
    // callbacks trigger them.
    chordKeyInvoker = std::make_unique<RealtimeSafeAsyncFunctionInvoker> ([this] { refreshChordKey(); }, 30);
    programLoadInvoker = std::make_unique<RealtimeSafeAsyncFunctionInvoker> ([this] { rebindAfterProgramLoad(); }, 30);

    const auto picture = EmbeddedResources::mainBackgroundPng();
    background.setImage (juce::ImageCache::getFromMemory (picture.data, picture.size));
    addAndMakeVisible (background);

    auto& model = processor->getModel();

    melodyView = std::make_unique<KeyboardMappingView> ("MELODY LOCK");
    header = std::make_unique<HeaderView> (owner);
    chordView = std::make_unique<KeyboardMappingView> ("CHORD");
    // Made before the two chains, which both take a reference to it.
    chordEditor = std::make_unique<ChordEditorView> (owner);
    chordChain = std::make_unique<FxChainComponent> (*chordEditor, owner, 0);
    melodyChain = std::make_unique<FxChainComponent> (*chordEditor, owner, 1);
    for (auto* child : std::initializer_list<juce::Component*> { melodyView.get(), header.get(), chordView.get(),
                                                                 chordChain.get(), melodyChain.get() })
        addAndMakeVisible (child);
    // Added hidden, until a visibility request shows it, and after the chains, so that it lies in
    // front of them where they overlap.
    addChildComponent (*chordEditor);
    chordView->setBackdrop (&background);
    melodyView->setBackdrop (&background);

    chordEditor->setComponentID ("CE");
    chordChain->setComponentID ("CG");
    melodyChain->setComponentID ("ML");
    header->setComponentID ("header");

    // From here on the processor may call back, also from the audio thread, so the panels and
    // invokers its callbacks use are made above.
    processor->addListener (this);
    chordView->addListener (this);
    melodyView->addListener (this);
    chordEditor->addListener (this);

    // The box gets a function that makes the menu, not a menu; it captures the processor by
    // reference.
    keyBox = std::make_unique<CustomMenus::ComboBox> ([&owner] { return std::make_unique<CustomMenus::KeySelectionMenu> (owner); });
    keyBox->setComponentID ("key");
    scaleBox = std::make_unique<CustomMenus::ComboBox> ([&owner] { return std::make_unique<CustomMenus::ScaleSelectionMenu> (owner); });
    scaleBox->setComponentID ("scale");
    addAndMakeVisible (*keyBox);
    addAndMakeVisible (*scaleBox);

    setupMuteButton (chordMuteButton, 0);
    setupMuteButton (melodyMuteButton, 1);

    mappingBox.setComponentID ("mapping");
    addAndMakeVisible (mappingBox);
    progressionBox = std::make_unique<ChordProgressionComboBox> (owner);
    addAndMakeVisible (*progressionBox);

    for (auto* c : std::initializer_list<juce::Component*> { keyBox.get(), scaleBox.get(), &mappingBox,
                                                             progressionBox.get(), &chordMuteButton, &melodyMuteButton })
        c->getProperties().set (ComponentProperties::fontSize, 14);

    blackKeyboard = std::make_unique<BlackKeyboardComponent> (processor->getOutputKeyboardState());
    using Keys = custom::MidiKeyboardComponent;
    blackKeyboard->setColour (Keys::keyDownOverlayColourId, juce::Colour (0xffec9000));
    blackKeyboard->setColour (Keys::mouseOverKeyOverlayColourId, juce::Colour (0x00000000));
    blackKeyboard->setColour (Keys::upDownButtonBackgroundColourId, juce::Colour (0xff272328));
    blackKeyboard->setColour (Keys::upDownButtonArrowColourId, juce::Colour (0xffffffff));
    blackKeyboard->setColour (Keys::whiteNoteColourId, juce::Colour (0xffffffff));
    blackKeyboard->setColour (Keys::blackNoteColourId, juce::Colour (0xff000000));
    blackKeyboard->setColour (Keys::keySeparatorLineColourId, juce::Colour (0xff272328));
    blackKeyboard->setColour (Keys::textLabelColourId, juce::Colour (0xff000000));
    blackKeyboard->setLowestVisibleKey ((float) lowestBlackKeyboardKey);
    blackKeyboard->setBackdrop (&background);
    addAndMakeVisible (*blackKeyboard);

    chordStepView = std::make_unique<StepSequencerView> (owner, 0);
    melodyStepView = std::make_unique<StepSequencerView> (owner, 1);
    tooltipView = std::make_unique<TooltipView>();
    addAndMakeVisible (*chordStepView);
    addAndMakeVisible (*melodyStepView);
    addAndMakeVisible (*tooltipView);

    // Needs the chains, the chord editor and both panels, which it binds, labels and colours for
    // the two current groups.
    attachEngineControls (currentChordGroup, currentMelodyGroup);

    buttonAttachments.add (model.createButtonAttachment (ParameterIds::cgMute (0).toString(), chordMuteButton).release());
    buttonAttachments.add (model.createButtonAttachment (ParameterIds::mlMute (0).toString(), melodyMuteButton).release());

    attachComboBox (*keyBox, ParameterIds::key (0).toString());
    attachComboBox (*scaleBox, ParameterIds::scale (0).toString());
    attachComboBox (mappingBox, ParameterIds::mapping().toString());

    processor->getSettings().addListener (this);
    // Sets the view's size and with it runs `resized()`, which uses the child pointers unchecked.
    // Every child placed there has to be made before this line.
    applyStripSettings (processor->getSettings());

    // Registered late, so parameter changes don't reach this view while it is being built; the
    // starting state is set by direct calls instead.
    model.addListener (this);

    setTooltips();
    markChordProgressionKeys();
}

MainView::~MainView()
{
    // The attachments refer to boxes and buttons of this view, so they go before those controls
    // do.
    comboBoxAttachments.clear();
    buttonAttachments.clear();

    processor->getSettings().removeListener (this);
    // First of what the audio thread can reach: after this no key slot runs.
    processor->removeListener (this);
    chordView->removeListener (this);
    melodyView->removeListener (this);
    chordEditor->removeListener (this);
    processor->getModel().removeListener (this);

    // Asks the header for the window, so the header has to be alive still.
    storePluginWindowPosition();

    // Only after `removeListener` above, since the processor's callbacks use these pointers. They
    // go while the members their functions use still exist.
    chordKeyInvoker.reset();
    programLoadInvoker.reset();
}

//==============================================================================
juce::Rectangle<int> MainView::sizeFor (bool keyboardShown, bool tooltipsShown)
{
    // Both strips give 450 + 39 + 42 = 531, the height of the background picture in `resized()`;
    // with only the keyboard it is 489.
    return { viewWidth, baseHeight + (keyboardShown ? keyboardStripHeight : 0) + (tooltipsShown ? tooltipStripHeight : 0) };
}

void MainView::resized()
{
    // Fixed to the full size with both strips, so hiding a strip doesn't rescale the picture under
    // the other controls.
    background.setStretchedBounds ({ 0, 0, 992, 531 });

    header->setBounds (0, 0, getWidth(), juce::jmin (getHeight(), 52));
    keyBox->setBounds (168, 58, 36, 24);
    scaleBox->setBounds (212, 58, 142, 24);
    progressionBox->setBounds (360, 58, 94, 24);
    chordMuteButton.setBounds (458, 58, 24, 24);
    mappingBox.setBounds (787, 58, 160, 24);
    // Takes its row and size from the chord button, which therefore has to be placed first.
    melodyMuteButton.setBounds (chordMuteButton.getBounds().withX (953));
    chordStepView->setBounds (12, 356, 473, 85);
    melodyStepView->setBounds (507, 356, 473, 85);
    chordView->setBounds (14, 96, 467, 128);
    melodyView->setBounds (chordView->getBounds().withX (510));
    chordChain->setBounds (15, 237, 467, 108);
    melodyChain->setBounds (510, 237, 467, 108);
    // Only the position is set here; the editor keeps its own size.
    chordEditor->setTopLeftPosition (15, 236);
    tooltipView->setBounds (12, 447, 968, 38);

    // Tied to the bottom edge, so the strip moves up when the tooltips are hidden: y is 492 at a
    // height of 531 and 450 at 489.
    blackKeyboard->setBounds (0, getHeight() - keyboardStripHeight, getWidth(), keyboardStripHeight);
    // Integer division: at a width of 992, (992 - 24) / 46 is 21, so the keys are 22 px wide.
    blackKeyboard->setKeyWidth ((float) ((blackKeyboard->getWidth() - 24) / 46 + 1));
    blackKeyboard->resized();
    // Set again after the layout, so that the strip still starts at this key with the new key
    // width.
    blackKeyboard->setLowestVisibleKey ((float) lowestBlackKeyboardKey);
}

//==============================================================================
void MainView::setupMuteButton (juce::TextButton& button, int engine)
{
    button.setComponentID ("mute");
    button.setButtonText ("M");
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff211f21));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff211f21));
    ComponentProperties::setTrackColourIndex (button, engine);
    addAndMakeVisible (button);
}

void MainView::attachComboBox (juce::ComboBox& box, const juce::String& parameterId)
{
    auto& model = processor->getModel();
    if (auto* parameter = model.state.getParameter (parameterId))
    {
        const auto& range = parameter->getNormalisableRange();
        // Item IDs are value + 1 because JUCE reserves 0 for "nothing selected": value 0 becomes
        // item 1. A value without text is skipped and leaves a gap in the IDs, so the other items
        // keep theirs.
        for (int v = juce::roundToInt (range.start); v <= juce::roundToInt (range.end); ++v)
        {
            const auto text = parameter->getText (parameter->convertTo0to1 ((float) v), 1024);
            if (text.isNotEmpty())
                box.addItem (text, v + 1);
        }
    }
    // Made after the items, so that the current value has an item to select.
    comboBoxAttachments.add (model.createComboBoxAttachment (parameterId, box).release());
}

void MainView::setTooltips()
{
    keyBox->setTooltip (utf8 ("Key \xe2\x80\x93 Defines which tone will serve as the lowest tone in your composition."));
    scaleBox->setTooltip (utf8 ("Scale \xe2\x80\x93 Defines which seven tones will be used for creating chords and melodies"));
    chordMuteButton.setTooltip ("Mute midi output from Chord Generator.  Useful when playing multiple DAW tracks at the same "
                                "time, with another Quorvane track muting the Smart Scale / Multi Arp.");
    melodyMuteButton.setTooltip ("Mute midi output from Smart Scale / Multi Arp.  Useful when playing multiple DAW tracks at "
                                 "the same time, with another Quorvane track muting the Chord Generator.");
    mappingBox.setTooltip (utf8 ("Mapping \xe2\x80\x93 Defines how chords and scales are organized within the Chord Generator "
                                 "and Smart Scale.  For beginners the Chord Tones and Dynamic Scale mappings transpose the "
                                 "scale to each chord selection, allowing you to keep your hand in the same position."));
}

//==============================================================================
void MainView::attachEngineControls (int g, int m)
{
    auto& model = processor->getModel();
    // The old attachments go first; otherwise a control would stay bound to the previous group's
    // parameter as well as to the new one.
    for (auto* chain : { chordChain.get(), melodyChain.get() })
    {
        chain->buttonAttachments.clear();
        chain->comboBoxAttachments.clear();
        chain->velocitySliderAttachments.clear();
        chain->arpComboBoxAttachments.clear();
        chain->gateSliderAttachments.clear();
    }

    // These helpers file each attachment in an array of the chain that holds the control, where
    // the loop above finds it at the next rebinding.
    const auto combo = [&model] (FxChainComponent& chain, const juce::Identifier& id, juce::ComboBox& box)
    { chain.comboBoxAttachments.add (model.createComboBoxAttachment (id.toString(), box).release()); };
    const auto button = [&model] (FxChainComponent& chain, const juce::Identifier& id, juce::Button& b)
    { chain.buttonAttachments.add (model.createButtonAttachment (id.toString(), b).release()); };
    const auto slider = [&model] (FxChainComponent& chain, const juce::Identifier& id, juce::Slider& s)
    { chain.velocitySliderAttachments.add (model.createSliderAttachment (id.toString(), s).release()); };

    auto& c = *chordChain;
    combo (c, ParameterIds::cgStrumMode (g), c.strumModeBox);
    combo (c, ParameterIds::cgStrumDuration (g), c.strumRateBox);
    // Bound to index 0 whatever `g` is, unlike the neighbouring controls, whose parameters belong
    // to the group.
    combo (c, ParameterIds::chordGroup (0), c.chordGroupBox);
    combo (c, ParameterIds::outputOctave (0, g), c.octaveBox);
    combo (c, ParameterIds::cgStackMode (g), c.stackBox);
    button (c, ParameterIds::holdActive (0, g), c.holdButton);
    combo (c, ParameterIds::cgRepeatRate (g), c.repeatBox);
    slider (c, ParameterIds::cgRepeatGate (g), c.gateSlider);
    combo (c, ParameterIds::cgVelAlgo (g), c.velocityBox);
    slider (c, ParameterIds::cgVelPeak (g), c.velocityPeakSlider);
    slider (c, ParameterIds::cgVelRange (g), c.velocityRangeSlider);

    auto& ml = *melodyChain;
    button (ml, ParameterIds::mlInversions (m), ml.editorButton);
    combo (ml, ParameterIds::mlVelAlgo (m), ml.velocityBox);
    slider (ml, ParameterIds::mlVelPeak (m), ml.velocityPeakSlider);
    slider (ml, ParameterIds::mlVelRange (m), ml.velocityRangeSlider);
    combo (ml, ParameterIds::outputOctave (1, m), ml.octaveBox);
    combo (ml, ParameterIds::mlStackMode (m), ml.stackBox);
    button (ml, ParameterIds::holdActive (1, m), ml.holdButton);

    chordEditor->showChord (g, processor->getChordState().getCurrentChordKey());

    // `showArpPreset` binds to `currentMelodyGroup` and not to `m`, so the two have to be equal
    // when this runs.
    showArpPreset (juce::roundToInt (getValue (ParameterIds::dispArp())));
    setMelodyFxEnabled (getMappingMode() != 4);

    // The chord side uses colour g and the melody side m + 1, so groups 0 and 0 give colours 0 and
    // 1.
    ComponentProperties::setTrackColourIndexOnChildren (*chordChain, g);
    ComponentProperties::setTrackColourIndexOnChildren (*melodyChain, m + 1);

    // Without an engine for this group the labels stay as they are. They are written directly
    // here, not through `copyLabels`, so the whole view is repainted.
    if (auto* lock = processor->getMelodyLock (m))
    {
        auto& labels = melodyView->keyboardView->keyLabels;
        lock->computeKeyLabels (labels);
        melodyView->keyboardView->repaint();
    }

    updateChordToneMarkers();

    ComponentProperties::setTrackColourIndex (*chordView->keyboardView, g);
    // A bit mask in which bit 0 is channel 1. Group 0 shows channel 1 here and channel 2 on the
    // melody side, and `chordKeyOn` and `melodyKeyOn` have to write to those same channels or the
    // keys stay dark.
    chordView->keyboardView->setMidiChannelsToDisplay (1 << g);
    ComponentProperties::setTrackColourIndexOnChildren (*chordEditor, g);
    ComponentProperties::setTrackColourIndex (*melodyView->keyboardView, m + 1);
    melodyView->keyboardView->setMidiChannelsToDisplay (1 << (m + 1));
}

void MainView::showArpPreset (int preset)
{
    // Moves the arpeggiator controls to the parameters of one preset. The previous preset's
    // attachments are dropped before the new ones are made, so an edit reaches the shown preset
    // alone.
    auto& ml = *melodyChain;
    auto& model = processor->getModel();
    const auto m = currentMelodyGroup;
    ml.showArpPreset (preset);
    ml.arpComboBoxAttachments.clear();
    ml.gateSliderAttachments.clear();
    ml.arpComboBoxAttachments.add (model.createCustomComboBoxAttachment (ParameterIds::mlArpMode (m, preset).toString(), ml.arpRateBox).release());
    ml.arpComboBoxAttachments.add (model.createCustomComboBoxAttachment (ParameterIds::mlArpAlgo (m, preset).toString(), ml.arpTypeBox).release());
    ml.arpComboBoxAttachments.add (model.createCustomComboBoxAttachment (ParameterIds::mlArpChord (m, preset).toString(), ml.arpChordBox).release());
    ml.arpComboBoxAttachments.add (model.createCustomComboBoxAttachment (ParameterIds::mlArpOctave (m, preset).toString(), ml.arpRangeBox).release());
    ml.gateSliderAttachments.add (model.createSliderAttachment (ParameterIds::mlArpGate (m, preset).toString(), ml.gateSlider).release());
}

void MainView::highlightArpPresetKey (int preset)
{
    // In mapping mode 4 the marks are left alone; `setMelodyFxEnabled` has cleared them on
    // entering it.
    if (getMappingMode() == 4)
        return;

    // Presets 0 to 4 sit on the black keys and preset 5 on pitch class 0: preset 2 marks 6. With
    // another number `key` is -1, which matches no key and clears the marks.
    const int key = juce::isPositiveAndBelow (preset, 5) ? blackKeys[preset] : (preset == 5 ? 0 : -1);
    auto& view = *melodyView->keyboardView;
    std::array<bool, 12> wanted {};
    for (int i = 0; i < 12; ++i)
        wanted[(size_t) i] = (i == key);
    setMarks (view, view.selectedKeys, wanted);
}

void MainView::setMelodyFxEnabled (bool enabled)
{
    auto& ml = *melodyChain;
    for (auto* control : std::initializer_list<juce::Component*> { &ml.arpTypeBox, &ml.arpRateBox, &ml.arpRangeBox,
                                                                   &ml.arpChordBox, &ml.gateSlider })
        control->setEnabled (enabled);

    if (enabled)
    {
        // Reads the mapping mode itself, so the mark returns only if the stored mode is no longer
        // 4.
        highlightArpPresetKey (juce::roundToInt (getValue (ParameterIds::dispArp())));
        return;
    }

    auto& view = *melodyView->keyboardView;
    setMarks (view, view.selectedKeys, {});
}

void MainView::updateChordToneMarkers()
{
    auto& view = *melodyView->keyboardView;
    std::array<bool, 12> wanted {};
    // Asks the processor for the present state of all twelve pitch classes, so the caller needs no
    // knowledge of which chord changed.
    for (int i = 0; i < 12; ++i)
        wanted[(size_t) i] = processor->isChordTone (i);
    setMarks (view, view.chordToneKeys, wanted);
}

void MainView::markChordProgressionKeys()
{
    const auto p = juce::roundToInt (getValue (ParameterIds::chordProgression()));
    // The index is limited to the table before the lookup. Progression 0 reads an entry too, but
    // the test on `p` below keeps it from marking anything.
    const auto n = getChordProgression (juce::jlimit (0, numChordProgressions - 1, p)).size();
    const auto o = processor->getModel().getWhiteKeyOffset();

    static constexpr int whitePitchClasses[] = { 0, 2, 4, 5, 7, 9, 11 };
    auto& view = *chordView->keyboardView;
    // Starts from the present marks because the loop writes white keys only; the entries of the
    // black keys stay as they are.
    auto wanted = view.chordToneKeys;
    int marked = 0;
    for (int k = 0; k < 7; ++k)
    {
        // Adding 7 handles the negative remainder C++ gives for k < o. With o = 2, k = 0 gives d =
        // 5 and so pitch class 9; a progression of 4 chords then marks 9, 11, 0 and 2. More than 7
        // chords mark all seven white keys.
        const auto d = ((k - o) % 7 + 7) % 7;
        const auto mark = p != 0 && marked < n;
        wanted[(size_t) whitePitchClasses[d]] = mark;
        if (mark)
            ++marked;
    }
    setMarks (view, view.chordToneKeys, wanted);
}

void MainView::refreshChordKey()
{
    ++chordKeyRefreshCount;
    // Reads the latest key, not the one that caused the trigger, so several changes before this
    // runs end in a single refresh with the last of them.
    const auto k = lastTriggeredChordKey.load();
    chordEditor->showChord (currentChordGroup, k);
    updateChordToneMarkers();
    auto& view = *chordView->keyboardView;
    std::array<bool, 12> wanted {};
    // A key outside 0 to 11 matches nothing and so clears the marks.
    for (int i = 0; i < 12; ++i)
        wanted[(size_t) i] = (i == k);
    setMarks (view, view.selectedKeys, wanted);
}

//==============================================================================
void MainView::currentChordKeyChanged (QuorvaneAudioProcessor&, int chordKey)
{
    // Stored before the trigger, so the refresh can't run for this change and still see the old
    // key. No view is touched here, because this may be the audio thread.
    lastTriggeredChordKey.store (chordKey);
    chordKeyInvoker->trigger();
}

void MainView::presetLoaded (QuorvaneAudioProcessor&)
{
    // A host's restore may load on its own thread; the views follow on ours.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        rebindAfterProgramLoad();
    else
        programLoadInvoker->trigger();
}

void MainView::rebindAfterProgramLoad()
{
    // Pattern parameter 0 belongs to the chord side and 1 to the melody side, as with the
    // sequencer views made in the constructor.
    chordStepView->setPattern (juce::roundToInt (getValue (ParameterIds::pattern (0))));
    melodyStepView->setPattern (juce::roundToInt (getValue (ParameterIds::pattern (1))));
    header->updatePresetName();
}

int MainView::displayedKey (int note) noexcept
{
    return note % 12 + 36; // keeps the sign: the -1 of a preset without a key gives 35
}

void MainView::lightKey (KeyboardMappingView& view, std::atomic<int>& litCount, int channel, int note, bool on)
{
    auto& state = view.getKeyboardState();
    const auto k = displayedKey (note);
    // Notes an octave apart share a panel key: 64 and 76 both light 40. A repeated on or off
    // changes nothing, so `litCount` moves only when a key changes its state.
    if (state.isNoteOn (channel, k) == on)
        return;

    litCount += on ? 1 : -1;
    if (on)
        state.noteOn (channel, k, 1.0f);
    else
        state.noteOff (channel, k, 0.0f);
}

void MainView::melodyKeyOn (QuorvaneAudioProcessor&, int group, int note)
{
    // Group 0 is channel 2 here and channel 1 on the chord side, matching the display masks in
    // `attachEngineControls`.
    lightKey (*melodyView, melodyLitKeys, group + 2, note, true);
}

void MainView::chordKeyOn (QuorvaneAudioProcessor&, int group, int note)
{
    lightKey (*chordView, chordLitKeys, group + 1, note, true);
}

void MainView::melodyKeyOff (QuorvaneAudioProcessor&, int group, int note)
{
    lightKey (*melodyView, melodyLitKeys, group + 2, note, false);
}

void MainView::chordKeyOff (QuorvaneAudioProcessor&, int group, int note)
{
    lightKey (*chordView, chordLitKeys, group + 1, note, false);
}

namespace
{
// The engines announce their labels after every chord; mostly they are the
// same, and only the keys whose label changed are redrawn.
void copyLabels (KeyboardView& view, const juce::StringArray& labels)
{
    // Appends labels the view doesn't have yet, which covers the first call with an empty list. If
    // the new list is shorter, the view's remaining labels stay.
    for (int i = 0; i < labels.size(); ++i)
    {
        if (i >= view.keyLabels.size())
            view.keyLabels.add (labels[i]);
        else if (view.keyLabels[i] != labels[i])
            view.keyLabels.set (i, labels[i]);
        else
            continue;
        // Reached only for a new or different label; the index wraps by octave, so 12 would redraw
        // key 36.
        view.repaintNoteAtTick (lowestPanelKey + i % 12);
    }
}
} // namespace

void MainView::melodyKeyLabelsChanged (QuorvaneAudioProcessor&, int group, const juce::StringArray& labels)
{
    // Every group announces its labels, but the panel shows one; those of other groups are
    // dropped.
    if (group == currentMelodyGroup)
        copyLabels (*melodyView->keyboardView, labels);
}

void MainView::chordKeyLabelsChanged (QuorvaneAudioProcessor&, int group, const juce::StringArray& labels)
{
    if (group == currentChordGroup)
        copyLabels (*chordView->keyboardView, labels);
}

//==============================================================================
void MainView::mappingKeyPressed (KeyboardMappingView* source, int pitchClass)
{
    // The chord panel plays from note 48 and the melody panel from 60, so pitch class 4 becomes 52
    // or 64.
    processor->addKeyboardNoteOn (pitchClass + (source == chordView.get() ? 48 : 60), 1.0f);
}

void MainView::mappingKeyReleased (KeyboardMappingView* source, int pitchClass)
{
    // Has to use the same offsets as the press, or the note that was started would never get its
    // note-off.
    processor->addKeyboardNoteOff (pitchClass + (source == chordView.get() ? 48 : 60));
}

void MainView::chordEditorVisibilityRequested (KeyboardMappingView*, bool visible)
{
    chordEditor->setVisible (visible);
}

void MainView::chordEditorVisibilityRequested (ChordEditorView*, bool visible)
{
    chordEditor->setVisible (visible);
}

void MainView::mappingKeyRightClicked (KeyboardMappingView* source, int pitchClass, bool inUpperArea)
{
    if (source == melodyView.get())
    {
        if (getMappingMode() != 4)
        {
            // Black keys choose presets 0 to 4 and any white key chooses 5. Only the parameter is
            // set here; the controls and the mark follow when the model reports the change to
            // `parameterValueChanged`.
            const auto index = blackKeyIndex (pitchClass % 12);
            processor->getModel().setParameterValue ((float) (index >= 0 ? index : 5), ParameterIds::dispArp());
        }
        return;
    }

    if (source != chordView.get())
        return;

    auto menu = createChordKeyMenu (pitchClass, inUpperArea);
    const auto screen = chordView->getScreenBounds();
    // A semitone is 34 px, about half a white key. Pitch classes 4 and 5 have no black key between
    // them and lie a whole key apart, hence 30 more from 5 on: offsets 166 and 230. The menu opens
    // above the middle for black keys and below it for white ones.
    const juce::Rectangle<int> target (screen.getX() + (pitchClass < 5 ? 30 : 60) + 34 * pitchClass,
                                       screen.getY() + chordView->getHeight() / 2 + (isBlackPitchClass (pitchClass) ? -30 : 30),
                                       1, 1);

    // Becomes null when this view is deleted. It has to be tested before any member is used after
    // the modal call.
    juce::Component::SafePointer<MainView> alive (this);
    const auto result = menu.showMenu (juce::PopupMenu::Options()
                                           .withTargetScreenArea (target)
                                           .withStandardItemHeight (20)
                                           .withDeletionCheck (*this));
    // The host may close the editor while the menu runs.
    if (alive == nullptr)
        return;
    handleChordKeyMenuResult (pitchClass, inUpperArea, result);
}

const juce::StringArray& MainView::getChordShapeNames()
{
    // The position is the chord type passed to `applyChordType`: "7th" is menu item 4 and type 3.
    // Reordering the names would change what a choice applies.
    static const juce::StringArray names { "Root", "5th", "Triad", "7th", "9th", "9th rootless", "11th",
                                           "13th", "Sus2", "Sus4", "6th", "7Sus2", "7Sus4" };
    return names;
}

juce::String MainView::getBlackKeyParameterId (int pitchClass) const
{
    // White keys give an empty ID; for black keys the model's switch decides between chord groups
    // and shifters. Pitch class 6 has index 2, so it gives chord group 3 or scale 2, and 8 gives
    // chord group 4 or key 2.
    const auto index = blackKeyIndex (pitchClass);
    if (index < 0)
        return {};
    if (processor->getModel().blackKeysSelectChordGroups)
        return ParameterIds::chordGroup (index + 1).toString();

    // The shifters alternate: scale1, key1, scale2, key2, scale3.
    return (index % 2 == 0 ? ParameterIds::scale (index / 2 + 1) : ParameterIds::key (index / 2 + 1)).toString();
}

juce::PopupMenu MainView::createChordKeyMenu (int pitchClass, bool inUpperArea)
{
    juce::PopupMenu menu;
    if (isBlackPitchClass (pitchClass))
    {
        if (auto* parameter = processor->getModel().state.getParameter (getBlackKeyParameterId (pitchClass)))
        {
            const auto& range = parameter->getNormalisableRange();
            const auto current = juce::roundToInt (range.convertFrom0to1 (parameter->getValue()));
            // Items are value + 1, since a menu returns 0 when it is dismissed; the present value
            // is ticked.
            for (int v = juce::roundToInt (range.start); v <= juce::roundToInt (range.end); ++v)
                menu.addItem (v + 1, parameter->getText (parameter->convertTo0to1 ((float) v), 1024), true, v == current);
        }
        return menu;
    }

    if (inUpperArea)
    {
        const auto& names = getChordShapeNames();
        for (int i = 0; i < names.size(); ++i)
            menu.addItem (i + 1, names[i]);
        return menu;
    }

    if (auto* generator = processor->getChordGenerator (0))
    {
        // Several keys can carry the same numeral, which is listed once. An item number is
        // therefore a place in the shortened list, not a key.
        const auto items = withoutDuplicates (generator->getRomanNumeralsForKeys());
        for (int i = 0; i < items.size(); ++i)
            menu.addItem (i + 1, items[i]);
    }
    return menu;
}

void MainView::handleChordKeyMenuResult (int pitchClass, bool inUpperArea, int result)
{
    // Dismissing the menu gives 0 and changes nothing.
    if (result <= 0)
        return;

    if (isBlackPitchClass (pitchClass))
    {
        const auto id = getBlackKeyParameterId (pitchClass);
        // Takes back the 1 added in `createChordKeyMenu`.
        processor->getModel().setParameterValue ((float) (result - 1), juce::Identifier (id));
        return;
    }

    if (inUpperArea)
    {
        if (result <= getChordShapeNames().size())
            processor->applyChordType (currentChordGroup, pitchClass, result - 1);
        return;
    }

    if (auto* generator = processor->getChordGenerator (0))
    {
        // The labels are read anew, so the list may differ from the one shown; the size test below
        // rejects an item beyond its end.
        const auto labels = generator->getRomanNumeralsForKeys();
        const auto items = withoutDuplicates (labels);
        // Goes from the shortened list back to the full one, to the first key with that label.
        // With I, ii, I, V the menu shows I, ii, V; result 3 is V, which is index 3 in the full
        // list.
        if (result <= items.size())
            processor->setKeyMapping (pitchClass, labels.indexOf (items[result - 1]));
    }
}

//==============================================================================
void MainView::settingsChanged (Settings& changed)
{
    if (&changed == &processor->getSettings())
        applyStripSettings (changed);
}

void MainView::applyStripSettings (Settings& settings)
{
    // The settings store what is hidden, so both values are inverted.
    const bool keyboardShown = ! (bool) settings.getHideKeyboard().getValue();
    const bool tooltipsShown = ! (bool) settings.getHideTooltips().getValue();
    blackKeyboard->setVisible (keyboardShown);
    tooltipView->setVisible (tooltipsShown);
    // A changed size runs `resized()`, which moves the keyboard strip to the new bottom edge.
    setSize (sizeFor (keyboardShown, tooltipsShown).getWidth(), sizeFor (keyboardShown, tooltipsShown).getHeight());
}

void MainView::parameterValueChanged (DataModel&, const juce::Identifier& id)
{
    // Read back from the model as a plain value, not one scaled to 0 to 1, so it can be compared
    // with modes and indices directly.
    const auto value = getValue (id);
    const auto rounded = juce::roundToInt (value);

    if (id == ParameterIds::dispArp())
    {
        showArpPreset (rounded);
        highlightArpPresetKey (rounded);
    }
    else if (id == ParameterIds::mlVelAlgo (currentMelodyGroup))
    {
        // Algorithm 0 leaves the slider's range alone; for others the upper end becomes that
        // algorithm's default range, in steps of 1. The chord side below does the same for its own
        // group, and changes in groups not displayed match neither test.
        if (rounded != 0)
            melodyChain->velocityRangeSlider.setRange (0.0, getDefaultVelocityRange (rounded), 1.0);
    }
    else if (id == ParameterIds::cgVelAlgo (currentChordGroup))
    {
        if (rounded != 0)
            chordChain->velocityRangeSlider.setRange (0.0, getDefaultVelocityRange (rounded), 1.0);
    }
    else if (id == ParameterIds::mapping())
    {
        // Mode 4 switches the arpeggiator controls off and clears the preset mark; every other
        // mode brings both back.
        setMelodyFxEnabled ((int) value != 4);
        markChordProgressionKeys();
    }
    else if (id == ParameterIds::chordProgression() || id == ParameterIds::key (0))
    {
        markChordProgressionKeys();
    }
}

//==============================================================================
float MainView::getValue (const juce::Identifier& id) const
{
    // The model keeps raw values in atomics, hence the load. An unknown ID reads as 0, so a
    // missing mapping parameter counts as mode 0 and leaves the melody effects on.
    if (auto* value = processor->getModel().state.getRawParameterValue (id.toString()))
        return value->load();
    return 0.0f;
}

int MainView::getMappingMode() const
{
    return (int) getValue (ParameterIds::mapping());
}

void MainView::storePluginWindowPosition()
{
    // Into the wrapper the window shows, which may no longer be the hosted one.
    if (auto* window = header->getPluginWindow())
        if (const auto& wrapper = window->getWrapper(); wrapper != nullptr && wrapper->instance != nullptr)
            window->storeBounds();
}
