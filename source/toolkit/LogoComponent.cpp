/*
 * Renders the logo text into an image and animates that image by scaling and rotating it. Each
 * paint advances the animation by one step, so its speed follows the repaint rate. Mouse presses
 * and releases put the component on the shared timer's list, and paint takes it off once
 * stepAnimation reports rest. Events just set flags, and the next paint renders the image again.
 */
#include "LogoComponent.h"

#include <cmath>

LogoComponent::LogoComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregatorToUse,
                              std::shared_ptr<ComponentRepaintTimer> timer,
                              std::shared_ptr<juce::Font> small, std::shared_ptr<juce::Font> large)
    : Colorable (name, std::move (aggregatorToUse)),
      repaintTimer (std::move (timer)),
      smallFont (std::move (small)),
      largeFont (std::move (large))
{
}

LogoComponent::~LogoComponent()
{
    // Done here and not left to the base destructor, because receiveEvent writes a member of this
    // class that would be gone by then.
    stopListening();

    if (repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
}

juce::String LogoComponent::versionLine (const juce::String& version)
{
    const int lastDot = version.lastIndexOfChar ('.');
    // "1.2.3" gives "version 1.2"; a string without a dot is kept whole.
    return "version " + (lastDot >= 0 ? version.substring (0, lastDot) : version);
}

void LogoComponent::receiveEvent (EventType, int)
{
    redrawRequest = true;
    needRepaint = true;
}

void LogoComponent::renderPicture()
{
    const int w = getWidth(), h = getHeight();
    picture = juce::Image (juce::Image::ARGB, juce::jmax (1, w), juce::jmax (1, h), true);
    juce::Graphics g (picture);
    g.setColour (getColors()->textColour);

    // The name and the maker in the large font over the upper part, the version line beneath, so
    // that the three never overlap whatever the size.
    const auto nameArea = juce::Rectangle<int> (0, 0, w, (int) (h * 0.74f));
    const auto versionArea = juce::Rectangle<int> (0, nameArea.getBottom(), w, h - nameArea.getHeight());
    const auto large = largeFont != nullptr ? *largeFont : juce::Font (100.0f);
    const auto small = smallFont != nullptr ? *smallFont : juce::Font (14.0f);

    g.setFont (large.withHeight ((float) nameArea.getHeight() * 0.5f));
    g.drawFittedText ("Contorix\nTAVO AUDIO", nameArea, juce::Justification::centred, 2, 0.5f);
    g.setFont (small.withHeight (juce::jmin (small.getHeight(), (float) versionArea.getHeight())));
    g.drawFittedText (versionLine (CONTORIX_VERSION_STRING), versionArea, juce::Justification::centred, 1);
}

bool LogoComponent::stepAnimation()
{
    if (! wobbleMode)
    {
        // Below 1 the scale settles near 0.953 (0.41 / 0.43), so a pressed logo stays squashed and
        // keeps animating until mouseUp sets 1.15. From there the excess shrinks to 0.6 of itself
        // per step: 1.15, 1.09, 1.054, and so to rest after 16 steps.
        scale = scale >= 1.0 ? scale * 0.6 + 0.4 : scale * 0.57 + 0.41;
        angle *= 0.8;
        return std::abs (scale - 1.0) < 0.00005;
    }

    const double e = wobbleEnergy;
    const double next = e * 0.98;
    // The swing follows the square of the energy and the phase steps shrink with it too, so the
    // wobble slows down as it fades. At 2 % loss per step it ends after 456 steps.
    const double k = next * next;
    wobblePhase1 = std::fmod (wobblePhase1 + next * e * 1.96 * k, juce::MathConstants<double>::twoPi);
    wobblePhase2 = std::fmod (wobblePhase2 + e * 0.49, juce::MathConstants<double>::twoPi);
    scale = 1.0 + 0.35 * k * std::sin (wobblePhase1);
    angle = 0.2 * k * std::sin (wobblePhase2);
    wobbleEnergy = next;
    return next < 1.0e-4;
}

void LogoComponent::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    // The exchange clears the request before rendering, so an event that arrives during rendering
    // is honoured at the next paint.
    if (! picture.isValid() || redrawRequest.exchange (false) || picture.getWidth() != getWidth()
        || picture.getHeight() != getHeight())
        renderPicture();

    const bool done = stepAnimation();
    const float w = (float) getWidth(), h = (float) getHeight();
    const auto s = (float) scale;
    // Scaling works about the origin, so the translation brings the centre back: with w = 100 and
    // s = 0.7, 50 maps to 35 and is moved by 15.
    const auto transform = juce::AffineTransform::scale (s)
                               .translated (w / 2.0f - w / 2.0f * s, h / 2.0f - h / 2.0f * s)
                               .rotated ((float) angle, w / 2.0f, h / 2.0f);

    if (scale > 1.001)
    {
        // The shadow moves away and darkens as the logo grows: at 1.09 it is 2.9 pixels off with
        // alpha 0.73. The final true below fills the picture's shape with this colour.
        const auto shift = (float) ((scale - 1.0) * 32.0);
        g.setColour (juce::Colours::black.withAlpha ((float) juce::jlimit (0.0, 1.0, std::sqrt ((scale - 1.0) * 6.0))));
        g.drawImageTransformed (picture, transform.translated (shift, shift), true);
    }

    // Without this the shadow's alpha would carry over to the picture.
    g.setOpacity (1.0f);
    g.drawImageTransformed (picture, transform, false);

    if (done && repaintTimer != nullptr)
        repaintTimer->removeComponent (this);
}

void LogoComponent::mouseDown (const juce::MouseEvent& e)
{
    wobbleMode = e.mods.isPopupMenu() || e.mods.isAnyModifierKeyDown();

    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);

    if (wobbleMode)
    {
        wobbleEnergy = 1.0;
        wobblePhase1 = wobblePhase2 = 0.0;
    }
    else
    {
        wobbleEnergy = 0.0;
        scale = 0.7;

        if (aggregator != nullptr)
            aggregator->sendEvent (logoClicked, 0, false);
    }
}

void LogoComponent::mouseUp (const juce::MouseEvent&)
{
    if (repaintTimer != nullptr)
        repaintTimer->addComponent (this);

    // In wobble mode the next step overwrites this scale.
    scale = 1.15;
    lastDragOffset = 0;
}

void LogoComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (wobbleMode)
        return;

    // The pull weakens as the tilt nears 0.25 radians. Its sign depends on the half being dragged,
    // so that side follows the mouse: from angle 0, ten pixels down on the left give -0.0125.
    double b = 0.25 - std::abs (angle);
    b *= e.x < getWidth() / 2 ? 0.005 : -0.005;
    const int d = juce::roundToInt (e.getDistanceFromDragStartY());

    if (d != 0)
        angle -= (double) (d - lastDragOffset) * b;

    angle = juce::jlimit (-0.3, 0.3, angle);
    lastDragOffset = d;
}
