#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <mutex>
#include <string>

/**
    Access to the per-user settings file, shared by every plug-in instance in the process.

    All proxies in a process share one juce::PropertiesFile, created with the first proxy and deleted
    (which writes pending changes) with the last. Every creation, deletion, read, write and save goes
    through the process-wide recursive globalPropertyProxyLock; the properties file itself takes the
    inter-process propertyFileLock while it reads or writes the file, so hosts running side by side do
    not write it at the same time.

    On Linux the file is ~/.config/<name>/<name>.settings; on macOS
    ~/Library/Application Support/<name>/<name>.settings. A missing file gives an empty settings
    object: every key reads as its default. The file goes through the screening reader before JUCE
    reads it; one that fails it, or is not a settings document, is moved aside to
    "<name>.settings.bad" (a numbered name when that exists: nothing the user had is overwritten),
    and the defaults are used.

    Changes written through a proxy are announced to that proxy's change listeners (asynchronously,
    on the message thread).
*/
class PropertyProxy : public juce::ChangeBroadcaster,
                      public juce::ChangeListener
{
public:
    // Keys of the settings file. Values are integers or booleans (booleans read back as 0 or 1), and
    // texts for the web addresses.
    static constexpr const char* colorSetKey = "color_set";                         ///< colour scheme 0-8
    static constexpr const char* guiSizeKey = "gui_size";                           ///< editor size in percent
    static constexpr const char* knobVelocitySensitiveKey = "knobVelocitySensitive"; ///< bool
    static constexpr const char* knobSliderStyleKey = "knobSliderStyle";             ///< int, written only
    static constexpr const char* oscilloscopeKey = "oscilloscope";                   ///< bool
    static constexpr const char* gridLockedKey = "gridLocked";                       ///< bool
    static constexpr const char* websiteKey = "website_url";                         ///< the "Visit" menu entry's address
    static constexpr const char* versionCheckUrlKey = "version_check_url";           ///< whole address of the version check; empty: no check
    static constexpr const char* internetTestUrlKey = "internet_test_url";           ///< address tried before the check; empty: none

    // Values used when a key is absent.
    static constexpr int defaultColorSet = 8;
    static constexpr int defaultGuiSize = 100;
    static constexpr int defaultKnobVelocitySensitive = 0;
    /** The value the page base writes for the knob style: rotary, dragged horizontally or vertically. */
    static constexpr int knobSliderStyleWritten = 7;
    /** Oscilloscope default for the processor and the right-click menu. */
    static constexpr int defaultOscilloscope = 1;
    /** Oscilloscope default for the main page and its timers. */
    static constexpr int defaultOscilloscopeMainPage = 0;
    static constexpr int defaultGridLocked = 0;
    /** The product's web site, opened by the page menu's "Visit" entry unless the settings name another. */
    static constexpr const char* defaultWebsite = "https://contorix.example.org";

    /** Joins the shared settings object, creating and loading it from disk if this is the first
        proxy. name is the application name, e.g. "Contorix". Any thread. */
    explicit PropertyProxy (std::string name);

    /** Leaves the shared settings object; the last proxy deletes it, writing pending changes. Any thread. */
    ~PropertyProxy() override;

    PropertyProxy (const PropertyProxy&) = delete;
    PropertyProxy& operator= (const PropertyProxy&) = delete;

    /** The options that select and configure the settings file for an application name. Any thread. */
    static juce::PropertiesFile::Options getPropertyOptions (std::string name);

    /** Full path of the folder that holds the settings file, without a trailing separator. Any thread. */
    std::string getParentFolder() const;

    /** The application name given at construction. Any thread. */
    const std::string& getName() const noexcept { return name; }

    /** The shared settings object. Use it only while holding getGlobalPropertyProxyLock(). */
    juce::PropertiesFile* getProperties() const noexcept { return settingsFile; }

    /** Reads an integer (booleans read as 0 or 1) under the global lock: defaultValue when the key is
        absent, 0 when there is no settings object. Any thread. */
    int getIntValue (const juce::String& key, int defaultValue) const;

    /** Reads a text under the global lock: defaultValue when the key is absent, empty when there is
        no settings object. Any thread. */
    juce::String getStringValue (const juce::String& key, const juce::String& defaultValue) const;

    /** Writes a value under the global lock and saves the file at once if it needs saving; skipped
        silently without a settings object. Any thread. */
    void setValue (const juce::String& key, const juce::var& value);

    /** Writes the settings file now, under the global lock. Any thread. */
    void save();

    /** Reloads the settings file from disk under the global lock, so that values written by other
        processes are seen. Any thread. */
    void reload();

    /** Forwards a change of an object this proxy listens to as a change of the proxy. Message thread. */
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The process-wide recursive lock held around every access to the shared settings. Any thread. */
    static std::recursive_mutex& getGlobalPropertyProxyLock();

    /** The inter-process lock the settings file takes while reading or writing; created on first use.
        Any thread. */
    static juce::InterProcessLock& getPropertyFileLock();

    /** The shared settings object, or null while no proxy exists. Hold the global lock while using it.
        Any thread. */
    static juce::PropertiesFile* getSharedProperties();

    /** Number of live proxies in the process. Any thread. */
    static int getNumProxies();

    /** Moves the settings file aside when it is there but cannot be read as settings (the screening
        reader refuses it, or it is not a JUCE properties document in XML), so that defaults are used
        and a later save cannot overwrite it. Returns the file it was moved to, or an empty file when
        nothing was moved. Takes the global lock, then the inter-process settings lock. Any thread. */
    static juce::File setAsideUnreadableFile (const juce::File& settingsFile);

    /** The file an unreadable settings file was last moved to in this process, once: the next call
        returns an empty file. For the editor's read-out. Any thread. */
    static juce::File takeSetAsideFile();

private:
    std::string name;
    juce::PropertiesFile* settingsFile = nullptr;
};
