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
    callOut = &box;
}

void ComboBox::showPopup()
{
}
} // namespace CustomMenus
