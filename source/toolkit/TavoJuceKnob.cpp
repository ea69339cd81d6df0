/*
 * A rotary slider over 0 to 1 with a typed-value field and a context menu, and a subclass that
 * paints it from a film strip. mouseDown sorts each press into menu, field, default value or
 * ordinary drag. While the field is open the knob owns it through valueField and listens to
 * desktop focus changes; closeValueField ends both before it applies the text. The subclass marks
 * its strip stale on a resize and reloads it at the next paint, from a shared cache or the
 * embedded image, then picks a frame by the slider's value.
 */
#include "TavoJuceKnob.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
    /** Scales the frames of a strip of square frames down to frameW x frameH each by averaging
        every source pixel that falls into a target pixel, which keeps thin arcs smooth where plain
        interpolation would break them up. */
    juce::Image scaleStripByArea (const juce::Image& strip, int frames, int frameW, int frameH)
    {
        // Frames are square, so the strip's height is also the width of one frame.
        const int srcFrame = strip.getHeight();
        juce::Image result (juce::Image::ARGB, frames * frameW, frameH, true);
        // The loops below read raw pixels as PixelARGB, so the source has to be in that layout
        // whatever format the image was decoded to.
        const juce::Image source = strip.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);

        // Source pixels per target pixel. From 128 to 48 this is 2.667, so target column 1 covers
        // 2.667 to 5.333: source columns 3 and 4 count fully, 2 and 5 by a third each.
        const double sx = (double) srcFrame / frameW;
        const double sy = (double) srcFrame / frameH;

        for (int f = 0; f < frames; ++f)
        {
            for (int ty = 0; ty < frameH; ++ty)
            {
                const double y0 = ty * sy, y1 = (ty + 1) * sy;

                for (int tx = 0; tx < frameW; ++tx)
                {
                    const double x0 = tx * sx, x1 = (tx + 1) * sx;
                    double sum[4] = {}, weight = 0.0;

                    // ceil takes in the partly covered last row. The srcFrame limit stops a
                    // product rounded slightly up from reading past the image or, in the x loop,
                    // into the next frame.
                    for (int y = (int) y0; y < (int) std::ceil (y1) && y < srcFrame; ++y)
                    {
                        const double wy = std::min (y1, (double) y + 1) - std::max (y0, (double) y);

                        for (int x = (int) x0; x < (int) std::ceil (x1) && x < srcFrame; ++x)
                        {
                            const double wxy = wy * (std::min (x1, (double) x + 1) - std::max (x0, (double) x));
                            const auto* p = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (f * srcFrame + x, y));
                            sum[0] += wxy * p->getAlpha();
                            sum[1] += wxy * p->getRed();
                            sum[2] += wxy * p->getGreen();
                            sum[3] += wxy * p->getBlue();
                            weight += wxy;
                        }
                    }

                    auto* q = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (f * frameW + tx, ty));
                    // Dividing by the summed weight turns the sum into an average. As the colours
                    // are premultiplied, transparent pixels add no colour of their own to the
                    // edges.
                    const auto channel = [&] (int i) { return (juce::uint8) juce::jlimit (0, 255, (int) std::lround (sum[i] / weight)); };
                    // Premultiplied in, premultiplied out.
                    q->setARGB (channel (0), channel (1), channel (2), channel (3));
                }
            }
        }

        return result;
    }
}

//==================================================================================================
TavoJuceKnob::TavoJuceKnob (const juce::String& name)
    : juce::Slider (name)
{
    // mouseDown steps to both ends of this range and frameIndexForValue clamps to it, so changing
    // it means changing them too.
    setRange (0.0, 1.0);
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
}

namespace
{
    /** The typed value's field: knows whether it was told it lost the keyboard. */
    struct ValueField : juce::TextEditor
    {
        using juce::TextEditor::TextEditor;

        void focusGained (FocusChangeType cause) override
        {
            toldOfLoss = false;
            juce::TextEditor::focusGained (cause);
        }

        void focusLost (FocusChangeType cause) override
        {
            // Set before the base class handles the loss, so a focus change reported from then on
            // already finds it and globalFocusChanged does not pull the keyboard back.
            toldOfLoss = true;
            juce::TextEditor::focusLost (cause);
        }

        bool toldOfLoss = false;
    };
}

TavoJuceKnob::~TavoJuceKnob()
{
    // The desktop keeps a plain pointer to its listeners, so the knob must leave the list before
    // it goes, even with the field still open.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    // The field is usually a child of the knob's parent, but the knob owns it, so it leaves that
    // parent before valueField deletes it.
    if (valueField != nullptr)
        if (auto* parent = valueField->getParentComponent())
            parent->removeChildComponent (valueField.get());
}

juce::PopupMenu TavoJuceKnob::createMenu() const
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    // Offered under the same conditions that showValueField tests, so an enabled item does open
    // the field.
    menu.addItem (typeValueId, "Type a value...", isEnabled() && valueToText != nullptr && textToValue != nullptr);
    menu.addItem (defaultValueId, "Default value", isEnabled());
    return menu;
}

// A menu dismissed without a choice gives 0, which matches neither item and changes nothing.
void TavoJuceKnob::handleMenuResult (int result)
{
    if (result == typeValueId)
    {
        showValueField();
    }
    else if (result == defaultValueId)
    {
        setValue (defaultValue, juce::sendNotificationSync);
        repaint();
    }
}

void TavoJuceKnob::showValueField()
{
    // Tested here as well as in the menu, because an Alt-click does not look at isEnabled() and
    // the knob may be disabled while its menu is open.
    if (valueToText == nullptr || textToValue == nullptr || ! isEnabled())
        return;

    // At most one field is open at a time; text left in an earlier one is dropped.
    closeValueField (false);
    // Placed in the parent, the field can be wider than the knob. A knob without a parent holds
    // the field itself, and knobArea is then in its own coordinates.
    auto* parent = getParentComponent() != nullptr ? getParentComponent() : this;
    const auto knobArea = parent == this ? getLocalBounds() : getBounds();
    // A knob 40 wide gets the minimum of 84, one 60 wide gets 94.
    const int w = juce::jmax (84, getWidth() + 34), h = 24;
    auto area = juce::Rectangle<int> (w, h).withCentre (knobArea.getCentre());

    // Inside the parent, where it can be seen whole.
    area = area.constrainedWithin (parent->getLocalBounds());

    valueField = std::make_unique<ValueField> (getName() + " value");
    valueField->setJustification (juce::Justification::centred);
    valueField->setBounds (area);
    valueField->setSelectAllWhenFocused (true);
    // Only Return takes the text; Escape and a lost focus discard it. The callbacks hold a plain
    // pointer to the knob, so closeValueField clears them before the field can outlive it.
    valueField->onReturnKey = [this] { closeValueField (true); };
    valueField->onEscapeKey = [this] { closeValueField (false); };
    valueField->onFocusLost = [this] { closeValueField (false); };
    parent->addAndMakeVisible (*valueField);

    // Set once the field is in the page, so the text takes the page's colours.
    valueField->setFont (getLookAndFeel().getPopupMenuFont());
    // The false keeps the editor from reporting this first text as a change.
    valueField->setText (valueToText (exactValue != nullptr ? exactValue() : getValue()), false);
    valueField->grabKeyboardFocus();
    valueField->selectAll();

    // Opened from the right-click menu, the window gets the keyboard back from the menu a moment
    // later, and then hands it to the control that had it before the menu (the curve, where typing
    // would delete points), without telling the field. The field takes it back when that happens.
    juce::Desktop::getInstance().addFocusChangeListener (this);
}

void TavoJuceKnob::globalFocusChanged (juce::Component* focused)
{
    // valueField is held as a plain TextEditor, and the cast gives access to toldOfLoss.
    auto* field = dynamic_cast<ValueField*> (valueField.get());

    // A field told of its loss (a click elsewhere, Tab) closes itself; one never told was passed over.
    if (field == nullptr || field->hasKeyboardFocus (false) || field->toldOfLoss)
        return;

    // Takes the keyboard back only from a component in the same window; a move to another window
    // or to nothing is left alone. The grab causes a further focus change, which ends at the
    // hasKeyboardFocus test above.
    if (focused != nullptr && focused->getTopLevelComponent() == field->getTopLevelComponent())
        field->grabKeyboardFocus();
}

void TavoJuceKnob::closeValueField (bool take)
{
    // Done first, so that hiding the field below cannot make globalFocusChanged grab the keyboard
    // again.
    juce::Desktop::getInstance().removeFocusChangeListener (this);

    if (valueField == nullptr)
        return;

    const auto text = valueField->getText();

    // The field may be closing from one of its own callbacks: it goes once they have returned.
    std::shared_ptr<juce::TextEditor> closing (valueField.release());
    // Hiding a focused field can report a focus loss; with the callbacks gone it cannot call back
    // into the knob. valueField is already null too, so a nested close would return early.
    closing->onReturnKey = closing->onEscapeKey = closing->onFocusLost = nullptr;
    closing->setVisible (false);

    if (auto* parent = closing->getParentComponent())
        parent->removeChildComponent (closing.get());

    // The queued message holds a reference, so the field lives at least until the message loop has
    // run it.
    juce::MessageManager::callAsync ([closing] {});

    double value = 0.0;

    // The field is gone by now in every case; a cancelled or unreadable text leaves the value as
    // it was.
    if (! take || textToValue == nullptr || ! textToValue (text, value))
        return;

    // With onValueTyped set the slider is not moved here, so the receiver has to do that itself.
    if (onValueTyped)
        onValueTyped (value);
    else
        setValue (value, juce::sendNotificationSync);

    repaint();
}

void TavoJuceKnob::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        // The menu answers later, when the knob may already be deleted; the safe pointer is then
        // null.
        juce::Component::SafePointer<TavoJuceKnob> knob (this);
        createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [knob] (int result)
        {
            if (knob != nullptr)
                knob->handleMenuResult (result);
        });
        // The menu and the Alt-click return before mouseCallback and before the slider starts a
        // drag.
        return;
    }

    if (e.mods.isAltDown() && valueToText != nullptr && textToValue != nullptr)
    {
        showValueField();
        return;
    }

    if (e.getNumberOfClicks() >= 2)
    {
        setValue (defaultValue, juce::sendNotificationAsync);
        repaint();
    }
    else
    {
        // Re-announce the current value, so a click alone shows it in the page's read-out.
        const auto notification = mouseCallback != nullptr ? juce::dontSendNotification : juce::sendNotificationSync;
        const double v = getValue();
        // The slider notifies only on a change, so the value has to leave v and come back. From
        // 0.3 listeners see 0, then 0.3 with the flag cleared; from 0 they see 1, then 0, and the
        // last call changes nothing.
        reannouncing = true;

        if (v == 0.0)
            setValue (1.0, notification);

        setValue (0.0, notification);
        reannouncing = false;
        setValue (v, notification);
        // The base class starts its drag from the current value, so v has to be restored by now.
        juce::Slider::mouseDown (e);
    }

    if (mouseCallback)
        mouseCallback (this);
}

void TavoJuceKnob::mouseDrag (const juce::MouseEvent& e)
{
    // Runs before the slider handles the movement, so the callback sees the value from before this
    // step. It runs for a disabled knob too.
    if (mouseCallback)
        mouseCallback (this);

    if (isEnabled())
        juce::Slider::mouseDrag (e);
}

void TavoJuceKnob::mouseMove (const juce::MouseEvent& e)
{
    if (mouseCallback)
        mouseCallback (this);

    juce::Slider::mouseMove (e);
}

void TavoJuceKnob::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 127.0f / 255.0f);
    juce::Slider::enablementChanged();
}

//==================================================================================================
TavoJuceImageKnob::TavoJuceImageKnob (const juce::String& name)
    : TavoJuceKnob (name)
{
}

// Made on first use and shared by all image knobs. Nothing here removes entries, so each new pixel
// size adds one per strip for the life of the process.
std::map<juce::String, juce::Image>& TavoJuceImageKnob::getResizedKnobImages()
{
    static std::map<juce::String, juce::Image> images;
    return images;
}

// With 255 frames, 0.5 gives 127.5 and so frame 127; 1.0 gives 255, which is capped to the last
// frame, 254. NaN and both infinities show frame 0.
int TavoJuceImageKnob::frameIndexForValue (double value, int frames) noexcept
{
    if (frames <= 0)
        return 0;

    const double clamped = juce::jlimit (0.0, 1.0, std::isfinite (value) ? value : 0.0);
    return juce::jmin ((int) (frames * clamped), frames - 1);
}

void TavoJuceImageKnob::loadImage()
{
    // Cleared before anything can fail, so a missing strip is not looked up again at every paint,
    // only after a resize, a scale change or a visibility change.
    needsLoad = false;
    knobImage = {};
    numFrames = 0;

    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    // Scaled for the pixels the knob covers on screen, so it stays crisp in a scaled window.
    const float scale = currentScale();
    loadedScale = scale;
    const int w = juce::roundToInt ((float) getWidth() * scale);
    const int h = juce::roundToInt ((float) getHeight() * scale);
    // isBipolar is read only here, so a change to it shows after the next load.
    const juce::String fileName = juce::String (isBipolar ? "biPolar" : "uniPolar") + "2.png";
    // The key uses screen pixels: a knob of 48 at scale 2 and one of 96 at scale 1 share an entry.
    const juce::String key = fileName + "_" + juce::String (w) + "_" + juce::String (h);
    auto& cache = getResizedKnobImages();

    if (const auto it = cache.find (key); it != cache.end())
    {
        knobImage = it->second;
    }
    else
    {
        int size = 0;
        // Embedded resources are named with underscores for dots, so uniPolar2.png is looked up as
        // uniPolar2_png.
        const char* data = BinaryData::getNamedResource (fileName.replaceCharacter ('.', '_').toRawUTF8(), size);

        if (data == nullptr || size < 5)
            return;

        const auto strip = juce::ImageFileFormat::loadFrom (data, (size_t) size);

        if (! strip.isValid() || strip.getHeight() <= 0)
            return;

        const int frames = strip.getWidth() / strip.getHeight();

        if (w < strip.getHeight() && h < strip.getHeight())
            knobImage = scaleStripByArea (strip, frames, w, h);
        else
            knobImage = strip.rescaled (frames * w, h, juce::Graphics::highResamplingQuality);

        // Reached only with a decoded strip, so a failure is not cached.
        cache[key] = knobImage;
    }

    frameWidth = w;
    numFrames = frameWidth > 0 ? knobImage.getWidth() / frameWidth : 0;
}

float TavoJuceImageKnob::currentScale()
{
    return juce::jmax (1.0f, juce::Component::getApproximateScaleFactorForComponent (this));
}

void TavoJuceImageKnob::visibilityChanged()
{
    loadImage();
}

void TavoJuceImageKnob::resized()
{
    // Only marked here, so sizes passed through during a resize are not scaled and cached unless
    // they are painted.
    needsLoad = true;
    TavoJuceKnob::resized();
}

void TavoJuceImageKnob::paint (juce::Graphics& g)
{
    // A change of scale alone does not call resized(), so each paint compares it. Exact comparison
    // works because loadedScale came from the same function.
    if (needsLoad || currentScale() != loadedScale)
        loadImage();

    if (! knobImage.isValid() || knobImage.getWidth() == 0 || numFrames <= 0)
        return;

    // The frame is cut out by its offset: frame 127 of a strip with frames 72 wide starts at x =
    // 9144.
    const int index = frameIndexForValue (getValue(), numFrames);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (knobImage, 0, 0, getWidth(), getHeight(), index * frameWidth, 0, frameWidth, knobImage.getHeight());
}
