#pragma once

#include <juce_core/juce_core.h>

#include <string>

class PropertyProxy;

/**
    Shape files: one spline parameter block saved as a small XML document.

    A shape file (extension ".contorixshape") has the root element "Spline" with one child "spline"
    that holds the whole 1024-entry block in the sparse form. It is written the way JUCE's XML
    document writer does by default: the XML declaration, an empty line, two spaces of indent per
    level, CR LF line ends. Readers accept any well-formed document: the root's tag is not examined
    and the first child named "spline" (ignoring case) is used.

    Shape files live in the folder "shapes" beside the settings file. This class holds the
    non-visual part of saving, loading and listing them; the dialogs are the editor's.
    All functions may be called on any thread; file work belongs off the audio thread.
*/
class ShapeStorage
{
public:
    /** Extension of shape files, with its dot. */
    static constexpr const char* fileExtension = ".contorixshape";

    /** Wildcard pattern that selects shape files in a folder or a file chooser. */
    static constexpr const char* fileWildcard = "*.contorixshape";


    /** The shapes folder under a settings folder: settingsFolder followed by "/shapes/". */
    static juce::File getShapesFolder (const std::string& settingsFolder);

    /** The shapes folder beside the settings file the proxy uses. */
    static juce::File getShapesFolder (const PropertyProxy& properties);

    /** Creates the folder if it is missing; true if it exists afterwards. */
    static bool createFolderIfMissing (const juce::File& folder);

    /** Full paths of the shape files in folder (created if missing): files only, no subfolders, no
        hidden files, names matching "*.contorixshape", in the order the folder listing yields them. */
    static juce::StringArray getQuickLoadPaths (const juce::File& shapesFolder);

    /** The shape file document of a 1024-entry block. */
    static juce::String createShapeFileText (const double* block);

    /** Writes the shape file of a block to path exactly as given (callers add the extension, see
        withShapeExtension), replacing any existing file. Returns false, leaving an existing file intact, when it cannot be written. */
    static bool saveShapeToFile (const juce::File& path, const double* block);

    /** Reads the "spline" element of a shape document into a 1024-entry block, replacing the whole
        block. Returns false and leaves the block untouched when the screening reader refuses the
        text (ScreenedXml, at most ScreenedXml::maxShapeBytes), it has no "spline" child, or a value
        there is not a finite number. Whether the block holds a spline the curve can show is the
        caller's question (SplineEdits::holdsValidSpline). */
    static bool loadShapeFromText (const juce::String& text, double* block);

    /** Loads a shape by name into a 1024-entry block: a built-in shape when hasInitShape(name),
        otherwise the shape file at the absolute path name. Returns false and leaves the block
        untouched when there is no such shape, the file cannot be read or does not hold a shape. */
    static bool loadShapeFromPath (const juce::String& name, double* block);

    /** What a user reads when name holds no shape: "not a Contorix shape: " and the file's name
        (the key for a built-in name). */
    static juce::String notAShapeMessage (const juce::String& name);

    /** The file a user chose to save a shape under, with the extension added when it is missing
        (a file without it would never be listed again). */
    static juce::File withShapeExtension (const juce::File& chosen);
};
