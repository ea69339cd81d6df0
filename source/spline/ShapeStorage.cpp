/*
 * Converts spline blocks to and from shape documents, and finds, reads and writes the files that
 * hold them. Saving runs from createShapeFileText into a file replacement. Loading from text, from
 * a built-in shape or from a file goes through the ScreenedXml reader and then readSplineElement,
 * which touches the caller's block only after a complete read. The functions keep no state between
 * calls.
 */
#include "ShapeStorage.h"

#include "spline/InitShapes.h"
#include "spline/SparseXml.h"
#include "spline/SplineParameterBlock.h"
#include "services/PropertyProxy.h"
#include "services/ScreenedXml.h"

#include <algorithm>
#include <array>

juce::File ShapeStorage::getShapesFolder (const std::string& settingsFolder)
{
    return juce::File (juce::String (settingsFolder) + "/shapes/");
}

juce::File ShapeStorage::getShapesFolder (const PropertyProxy& properties)
{
    return getShapesFolder (properties.getParentFolder());
}

bool ShapeStorage::createFolderIfMissing (const juce::File& folder)
{
    if (! folder.isDirectory())
        folder.createDirectory();

    // Asks the file system again instead of using createDirectory's result, so a folder that
    // something else created in the meantime counts as success.
    return folder.isDirectory();
}

juce::StringArray ShapeStorage::getQuickLoadPaths (const juce::File& shapesFolder)
{
    juce::StringArray paths;

    if (! createFolderIfMissing (shapesFolder))
        return paths;

    for (const auto& file : shapesFolder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                         false, fileWildcard))
        paths.add (file.getFullPathName());

    return paths;
}

juce::String ShapeStorage::createShapeFileText (const double* block)
{
    juce::XmlElement root ("Spline");
    // The root owns the element added here. For a null block nothing is added, and the text holds
    // an empty root.
    sparseSaveFromDoubleArrayToXmlElement (&root, kSplineBlockSize, block, "spline");
    return root.toString();
}

bool ShapeStorage::saveShapeToFile (const juce::File& path, const double* block)
{
    if (block == nullptr || path == juce::File())
        return false;

    // Written through a temporary file and moved into place, so a failed write keeps the old file.
    // The text already has its CR LF line ends: it is written unchanged.
    return path.replaceWithText (createShapeFileText (block), false, false, nullptr);
}

namespace
{
    /** Reads the document's first "spline" child into block. A value that is not a finite number
        (never written by saveShapeToFile) makes the whole document unreadable: block stays as it was. */
    bool readSplineElement (const juce::XmlElement* document, double* block)
    {
        if (document == nullptr)
            return false;

        for (auto* child = document->getFirstChildElement(); child != nullptr; child = child->getNextElement())
        {
            if (! child->getTagName().equalsIgnoreCase ("spline"))
                continue;

            // The sparse reader fills its target even when it counted unreadable values, so it
            // gets this local array; reading straight into block would overwrite it before the
            // failure is known.
            std::array<double, kSplineBlockSize> read {};
            int unreadable = 0;

            // The first "spline" child decides: when it cannot be read, later ones are not tried.
            if (! sparseSaveToDoubleArrayFromXmlElement (child, read.data(), kSplineBlockSize, &unreadable) || unreadable > 0)
                return false;

            std::copy (read.begin(), read.end(), block);
            return true;
        }

        return false;
    }
}

bool ShapeStorage::loadShapeFromText (const juce::String& text, double* block)
{
    if (block == nullptr)
        return false;

    // The parsed document is a temporary that lives until the call returns, so the raw pointer is
    // valid throughout the read.
    return readSplineElement (ScreenedXml::parse (text, ScreenedXml::maxShapeBytes).get(), block);
}

bool ShapeStorage::loadShapeFromPath (const juce::String& name, double* block)
{
    if (block == nullptr)
        return false;

    // Built-in shapes come first, so a path that contains "init:" followed by a known key never
    // reaches the disk.
    if (hasInitShape (name))
        return loadShapeFromText (getInitShape (name), block);

    if (! juce::File::isAbsolutePath (name))
        return false;

    return readSplineElement (ScreenedXml::parseFile (juce::File (name), ScreenedXml::maxShapeBytes).get(), block);
}

juce::String ShapeStorage::notAShapeMessage (const juce::String& name)
{
    // The contains test is needed because fromFirstOccurrenceOf gives an empty string when the
    // marker is absent, whereas fromLastOccurrenceOf gives the whole name when there is no "/".
    const auto shown = name.contains ("init:") ? name.fromFirstOccurrenceOf ("init:", false, false)
                                               : name.fromLastOccurrenceOf ("/", false, false);
    return "not a Contorix shape: " + shown;
}

juce::File ShapeStorage::withShapeExtension (const juce::File& chosen)
{
    if (chosen == juce::File() || chosen.hasFileExtension (fileExtension))
        return chosen;

    // The extension is appended, not exchanged: "bass.v2" becomes "bass.v2.contorixshape" and
    // keeps its ".v2".
    return chosen.getSiblingFile (chosen.getFileName() + fileExtension);
}
