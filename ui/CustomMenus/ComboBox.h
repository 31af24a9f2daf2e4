#pragma once

#include "ui/widgets/CustomComboBox.h"
#include <functional>
#include <memory>

namespace CustomMenus
{
/** A combo box that opens a grid of cells in a call-out box instead of a
    list. The factory makes a new grid at each press, so the grid always
    shows the parameter's current texts; the box keeps its items only to show
    the selected text. Message thread. */
class ComboBox : public CustomComboBox,
                 private juce::ComponentListener
{
public:
    using MenuFactory = std::function<std::unique_ptr<juce::Component>()>;

    explicit ComboBox (MenuFactory factory);
    ~ComboBox() override;

    /** Any mouse button opens the grid; the call-out is a desktop window that
        owns it and closes when the process leaves the foreground, or with
        this box. */
    void mouseDown (const juce::MouseEvent& e) override;
    void showPopup() override;

    /** The open call-out, or null. */
    juce::CallOutBox* getOpenCallOut() const noexcept { return callOut.getComponent(); }

private:
    void componentVisibilityChanged (juce::Component& box) override;
    void componentBeingDeleted (juce::Component& box) override;

    MenuFactory menuFactory;
    juce::Component::SafePointer<juce::CallOutBox> callOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComboBox)
};
} // namespace CustomMenus
