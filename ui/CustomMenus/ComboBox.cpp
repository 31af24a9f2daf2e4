#include "ui/CustomMenus/ComboBox.h"

namespace CustomMenus
{
ComboBox::ComboBox (MenuFactory factory)
    : CustomComboBox (juce::String()), menuFactory (std::move (factory))
{
}

ComboBox::~ComboBox()
{
    menuFactory = nullptr;

    // The grid holds the processor: its window must not outlive the editor.
    // The framework deletes the call-out and its grid later; hidden and off
    // the desktop, nothing reaches it meanwhile.
    if (auto* box = callOut.getComponent())
    {
        box->removeComponentListener (this);
        box->exitModalState (0);
        box->setVisible (false);
        box->removeFromDesktop();
    }
}

void ComboBox::mouseDown (const juce::MouseEvent&)
{
    if (menuFactory == nullptr)
        return;

    auto grid = menuFactory();
    if (grid == nullptr)
        return;

    auto& box = juce::CallOutBox::launchAsynchronously (std::move (grid), getScreenBounds(), nullptr);
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    box.addComponentListener (this);
    callOut = &box;
}

void ComboBox::componentVisibilityChanged (juce::Component& box)
{
    // The call-out takes the keyboard focus once shown. Hidden with it, the
    // focus would fall to the root and the window manager would hand it to
    // the host's window, late on a loaded machine: after the next press gave
    // it back to the editor, whose menus then close by themselves or miss
    // Escape. So the editor's window takes it back first; this comes before
    // the call-out's window is unmapped.
    if (box.isVisible())
        return;
    // Hidden for good: the framework deletes it later, maybe after this box.
    box.removeComponentListener (this);
    auto* boxPeer = box.getPeer();
    auto* editorPeer = getPeer();
    if (boxPeer != nullptr && editorPeer != nullptr && boxPeer->isFocused())
        editorPeer->grabFocus();
}

void ComboBox::componentBeingDeleted (juce::Component& box)
{
    box.removeComponentListener (this);
}

void ComboBox::showPopup()
{
}
} // namespace CustomMenus
