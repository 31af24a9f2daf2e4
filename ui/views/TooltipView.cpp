/*
 * Hosts a tooltip window with no delay as a child, fits it to the strip on resize and paints the
 * tooltip background and outline behind it.
 */
#include "ui/views/TooltipView.h"

TooltipView::TooltipView()
{
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 0);
    tooltipWindow->setOpaque (false);
}

TooltipView::~TooltipView()
{
    tooltipWindow.reset();
}

void TooltipView::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::TooltipWindow::backgroundColourId));
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (getLocalBounds(), 1);
}

void TooltipView::resized()
{
    tooltipWindow->setBounds (getLocalBounds());
}
