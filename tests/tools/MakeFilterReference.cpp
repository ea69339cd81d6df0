// Writes the filters' reference renders (see FilterReference.h) to the file named on the command
// line, by default tests/data/filter-reference.bin.gz. The stored file was made with the filters as
// they were at commit b97acda, before they processed the two channels together; regenerate it only
// when what the filters compute is meant to change.

#include "FilterReference.h"

#include <iostream>

int main (int argc, char** argv)
{
    const juce::File target (argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                      : juce::File (CONTORIX_TEST_DATA_DIR "/filter-reference.bin.gz"));
    const auto data = FilterReference::renderAll();

    if (! target.replaceWithData (data.getData(), data.getSize()))
    {
        std::cerr << "cannot write " << target.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "wrote " << FilterReference::cases().size() << " renders, " << data.getSize() << " bytes, to "
              << target.getFullPathName() << "\n";
    return 0;
}
