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
}

void ComboBox::mouseDown (const juce::MouseEvent&)
{
    if (menuFactory == nullptr)
        return;

    auto grid = menuFactory();
    if (grid == nullptr)
        return;

    auto& callOut = juce::CallOutBox::launchAsynchronously (std::move (grid), getScreenBounds(), nullptr);
    callOut.setDismissalMouseClicksAreAlwaysConsumed (true);
}

void ComboBox::showPopup()
{
}
} // namespace CustomMenus
