#pragma once

#include "toolkit/SignalDisplays.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

/**
    One shape in the preview strip: a small picture of its envelope. Double-click loads it, dragging
    it onto the spline editor loads it there, and its context menu offers "load" and "delete" (not
    for built-in shapes). Its component name is its path: "init:" and a built-in shape's name, or a
    shape file's absolute path. Message thread.
*/
class PresetWaveShower : public SmallWaveShower
{
public:
    /** Number of samples a preview draws. */
    static constexpr int numSamples = 80;

    PresetWaveShower (const std::string& path, std::shared_ptr<EventAggregator> aggregator, std::recursive_mutex* drawingLock,
                      std::function<void (const std::string&)> load, std::function<void (const std::string&)> remove);

    /** The shape's name as people read it: a built-in shape's name, or the file name without the
        shape extension. */
    std::string getPrintableName() const;
    juce::String getTooltip() override { return getPrintableName(); }

    /** Renders the shape's envelope into the picture's samples; false when there is nothing to show
        (a value that is not a number). */
    bool renderShape();

    const float* getSoundPointer() override { return hasPicture ? samples.data() : nullptr; }
    const std::string& getPath() const noexcept { return path; }
    bool isBuiltIn() const;

    /** The context menu as shown. */
    juce::PopupMenu createMenu();
    /** Handles a context-menu result: 1 load, 2 delete (files only). */
    void handleMenuResult (int result);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

private:
    std::string path;
    std::function<void (const std::string&)> load, remove;
    std::array<float, numSamples> samples {};
    bool hasPicture = false;
    bool dragStarted = false;
};

/**
    The horizontally scrolling strip of shape previews under the spline editor: the built-in shapes,
    then the user's shape files, 90 pixels apart. Message thread.
*/
class PresetPreviewsComponent : public juce::Viewport
{
public:
    /** Distance of the previews and their width, in pixels. */
    static constexpr int spacing = 90, previewWidth = 80;

    PresetPreviewsComponent (const juce::String& name, std::shared_ptr<EventAggregator> aggregator);
    ~PresetPreviewsComponent() override;

    /** Called with a shape's path to load it. */
    std::function<void (const std::string&)> onLoad;
    /** Called with a shape's path to delete it. */
    std::function<void (const std::string&)> onDelete;

    /** Builds the strip anew from the built-in shapes and the given shape files. */
    void rebuild (const juce::StringArray& shapeFiles);

    /** The previews in strip order (null where a shape gave no picture), for tests. */
    const std::vector<std::unique_ptr<PresetWaveShower>>& getPreviews() const noexcept { return previews; }
    juce::Component& getRow() noexcept { return row; }

private:
    struct Row : Colorable
    {
        using Colorable::Colorable;
        void paint (juce::Graphics&) override {}
    };

    std::shared_ptr<EventAggregator> aggregator;
    Row row;
    std::recursive_mutex drawingLock;
    std::vector<std::unique_ptr<PresetWaveShower>> previews;
};
