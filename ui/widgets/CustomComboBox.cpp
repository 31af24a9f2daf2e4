/*
 * Replaces the painting and the pop-up of the framework's combo box. Painting goes through the
 * look-and-feel first, then adds the placeholder text where the label is empty. The pop-up shows
 * the box's own menu with fresh ticks, or a one-line substitute when there is nothing to choose,
 * and returns its result asynchronously to the box.
 */
#include "ui/widgets/CustomComboBox.h"

namespace
{
bool hasItemOtherThanSeparator (const juce::PopupMenu& menu)
{
    // The true argument makes the iterator enter submenus, so an item nested in one counts too.
    for (juce::PopupMenu::MenuItemIterator iterator (menu, true); iterator.next();)
        if (! iterator.getItem().isSeparator)
            return true;
    return false;
}
} // namespace

CustomComboBox::CustomComboBox (const juce::String& name)
    : juce::ComboBox (name)
{
    setBufferedToImage (true);
}

CustomComboBox::~CustomComboBox() = default;

juce::Label* CustomComboBox::findLabel() const
{
    // The framework keeps its label private; it is the box's only Label child.
    for (auto* child : getChildren())
        if (auto* childLabel = dynamic_cast<juce::Label*> (child))
            return childLabel;
    return nullptr;
}

void CustomComboBox::paint (juce::Graphics& g)
{
    auto* textLabel = findLabel();
    // The arrow area begins where the label ends; with no label it starts at 0 and spans the whole
    // box.
    const int buttonX = textLabel != nullptr ? textLabel->getRight() : 0;
    auto& lf = getLookAndFeel();
    lf.drawComboBox (g, getWidth(), getHeight(), isEnabled() && isMouseButtonDown(), buttonX, 0,
                     getWidth() - buttonX, getHeight(), *this);

    // drawComboBox sets the box's text colour, and a colour change makes the
    // framework build a new label: look it up again.
    textLabel = findLabel();
    if (textLabel == nullptr)
        return;

    const auto nothingSelectedText = getTextWhenNothingSelected();
    // The placeholder gives way as soon as there is text or the user is typing.
    if (nothingSelectedText.isNotEmpty() && textLabel->getText().isEmpty() && ! textLabel->isBeingEdited())
    {
        g.setColour (findColour (juce::ComboBox::textColourId).withAlpha (1.0f));
        g.setFont (lf.getLabelFont (*textLabel));
        const auto b = textLabel->getBounds();
        // Insets the label by 2 pixels at the sides and 1 above and below: 100 by 24 becomes 96 by
        // 22. The lower bound of 0 keeps a tiny label from giving a negative size.
        const juce::Rectangle<int> area (b.getX() + 2, b.getY() + 1, juce::jmax (0, b.getWidth() - 4),
                                         juce::jmax (0, b.getHeight() - 2));
        g.drawText (nothingSelectedText, area, textLabel->getJustificationType(), true);
    }
}

void CustomComboBox::showPopup()
{
    auto* rootMenu = getRootMenu();
    juce::PopupMenu noChoices;
    juce::PopupMenu* menu = rootMenu;

    if (rootMenu != nullptr && hasItemOtherThanSeparator (*rootMenu))
    {
        const auto selectedId = getSelectedId();
        for (juce::PopupMenu::MenuItemIterator iterator (*rootMenu, true); iterator.next();)
        {
            auto& item = iterator.getItem();
            // Ticks are set anew at each opening to match the current selection; entries with id 0
            // are left alone.
            if (item.itemID != 0)
                item.isTicked = item.itemID == selectedId;
        }
    }
    else
    {
        // The substitute is disabled, so it cannot be picked, and lives in a local menu, so it
        // never becomes an item of the box.
        noChoices.addItem (1, getTextWhenNoChoicesAvailable(), false, false);
        menu = &noChoices;
    }

    menu->setLookAndFeel (&getLookAndFeel());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withItemThatMustBeVisible (getSelectedId())
                             .withMinimumWidth (getWidth())
                             .withMaximumNumColumns (1)
                             .withStandardItemHeight (20);

    // As the framework's own pop-up callback: the box may be gone by then.
    menu->showMenuAsync (options, [safeBox = juce::Component::SafePointer<juce::ComboBox> (this)] (int result) {
        if (auto* box = safeBox.getComponent())
        {
            // Done on dismissal as well, so the box leaves its open state even when nothing was
            // chosen, which is reported as 0.
            box->hidePopup();
            if (result != 0)
                box->setSelectedId (result);
        }
    });
}
