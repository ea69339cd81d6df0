/*
 * Command-line entry point: parses the arguments, answers a request for help or the shape list at
 * once, and otherwise runs the expanded renders one after another. Results go to standard output,
 * errors and progress to standard error. The exit status is 2 for arguments that don't parse, 1 if
 * a render failed and 0 otherwise.
 */
#include "OfflineRenderer.h"
#include "RenderOptions.h"
#include "RenderPlot.h"
#include "RenderProgress.h"

#include "spline/InitShapes.h"

#include <juce_events/juce_events.h>

#include <iostream>

#include <unistd.h>

int main (int argc, char** argv)
{
    // Declared first so that it is destroyed last, after the JUCE objects below.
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

    const auto& options = *parsed.options;

    if (options.showHelp)
    {
        std::cout << getRenderUsage();
        return 0;
    }

    if (options.listShapes)
    {
        for (const auto* key : initShapes)
            std::cout << key << "\n";
        return 0;
    }

    OfflineRenderer::Hooks hooks;
    hooks.writePlot = [] (const RenderTrace& trace, const juce::File& png, const RenderOptions& o)
    {
        return RenderPlot::write (trace, png, o.plotWidth, o.plotHeight, o.plotScheme);
    };

    // Several inputs: each is rendered even when another fails, and named in its error.
    const auto renders = expandRenders (options);
    // Follows from an output directory being set, not from the number of renders, so even a single
    // input is then named in its error.
    const bool several = options.outDir != juce::File();
    const bool progressShown = ! options.quiet && isatty (STDERR_FILENO) == 1;
    int failures = 0;

    for (const auto& render : renders)
    {
        const auto name = render.inputFile != juce::File() ? render.inputFile.getFileName() : juce::String ("test signal");
        RenderProgress progress (std::cerr, name, progressShown);
        double started = 0.0;

        // Timed from the first block: the speed is the processing's, not the file reading's.
        hooks.progress = [&] (double fraction, double audioSeconds)
        {
            const double now = juce::Time::getMillisecondCounterHiRes();

            // The report of exactly 0 starts the clock and has to precede the others, which are
            // measured from it.
            if (fraction == 0.0)
                started = now;
            else
                progress.update (fraction, audioSeconds, (now - started) / 1000.0);
        };

        juce::String summary;
        const auto result = OfflineRenderer::render (render, summary, hooks);
        // Clears the progress line before an error or summary is printed over it.
        progress.finish();

        if (result.failed())
        {
            std::cerr << "contorix-render: " << (several ? name + ": " : juce::String()) << result.getErrorMessage() << "\n";
            ++failures;
        }
        else if (! options.quiet)
        {
            std::cout << summary << "\n";
        }
    }

    if (several && failures > 0)
        std::cerr << "contorix-render: " << failures << " of " << (int) renders.size() << " inputs failed\n";

    return failures == 0 ? 0 : 1;
}
