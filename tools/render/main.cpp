#include "OfflineRenderer.h"
#include "RenderOptions.h"

#include "spline/InitShapes.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto parsed = parseRenderOptions (args);

    if (! parsed.options.has_value())
    {
        std::cerr << "contorix-render: " << parsed.error << "\n";
        return 2;
    }

    if (parsed.options->showHelp)
    {
        std::cout << getRenderUsage();
        return 0;
    }

    if (parsed.options->listShapes)
    {
        for (const auto* key : initShapes)
            std::cout << key << "\n";
        return 0;
    }

    juce::String summary;
    const auto result = OfflineRenderer::render (*parsed.options, summary);

    if (result.failed())
    {
        std::cerr << "contorix-render: " << result.getErrorMessage() << "\n";
        return 1;
    }

    std::cout << summary << "\n";
    return 0;
}
