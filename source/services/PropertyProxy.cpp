#include "PropertyProxy.h"

#include "ScreenedXml.h"

#include <utility>

namespace
{
    // The shared settings object and the number of proxies using it; both guarded by
    // globalPropertyProxyLock.
    juce::PropertiesFile* staticProperties = nullptr;
    int proxys = 0;

    // Where an unreadable settings file was last moved to; written and taken under the same lock.
    juce::File setAsideFile;

    /** True when the file holds a settings document JUCE's properties file reads as XML. Our values
        are numbers and web addresses; one holding markup (escaped, in the file) is refused too:
        JUCE's properties file runs every value through its parser, unscreened, at each save. */
    bool isReadableSettingsFile (const juce::File& file)
    {
        const auto document = ScreenedXml::parseFile (file, ScreenedXml::maxSettingsBytes);

        if (document == nullptr || ! document->hasTagName ("PROPERTIES"))
            return false;

        for (const auto* value : document->getChildIterator())
            if (value->getStringAttribute ("val").containsChar ('<'))
                return false;

        return true;
    }
}

juce::File PropertyProxy::setAsideUnreadableFile (const juce::File& settingsFile)
{
    // The same order as every save: the process-wide lock, then the inter-process one.
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());
    const juce::InterProcessLock::ScopedLockType fileLock (getPropertyFileLock());

    if (! settingsFile.existsAsFile() || isReadableSettingsFile (settingsFile))
        return {};

    auto destination = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bad");

    for (int n = 2; destination.exists(); ++n)
        destination = settingsFile.getSiblingFile (settingsFile.getFileName() + ".bad-" + juce::String (n));

    if (! settingsFile.moveFileTo (destination))
        return {};

    setAsideFile = destination;
    return destination;
}

juce::File PropertyProxy::takeSetAsideFile()
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());
    return std::exchange (setAsideFile, juce::File());
}

std::recursive_mutex& PropertyProxy::getGlobalPropertyProxyLock()
{
    static std::recursive_mutex globalPropertyProxyLock;
    return globalPropertyProxyLock;
}

juce::InterProcessLock& PropertyProxy::getPropertyFileLock()
{
    static juce::InterProcessLock propertyFileLock ("propertyFileLock");
    return propertyFileLock;
}

juce::PropertiesFile::Options PropertyProxy::getPropertyOptions (std::string name)
{
    juce::PropertiesFile::Options options;
    options.applicationName = juce::String (name);
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
   #if JUCE_LINUX || JUCE_BSD
    // JUCE puts the folder straight into the home folder on these systems; keep it with the user's
    // other configuration instead: ~/.config/<name>/<name>.settings.
    options.folderName = ".config/" + juce::String (name);
   #else
    options.folderName = juce::String (name);
   #endif
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = &getPropertyFileLock();
    return options;
}

PropertyProxy::PropertyProxy (std::string nameToUse)
    : name (std::move (nameToUse))
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    if (staticProperties == nullptr)
    {
        // The constructor loads the file; a missing one leaves the object empty.
        const auto options = getPropertyOptions (name);
        setAsideUnreadableFile (options.getDefaultFile());
        staticProperties = new juce::PropertiesFile (options);
        proxys = 1;
    }
    else
    {
        ++proxys;
    }

    settingsFile = staticProperties;
}

PropertyProxy::~PropertyProxy()
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    if (--proxys == 0)
    {
        delete staticProperties; // writes pending changes
        staticProperties = nullptr;
    }

    settingsFile = nullptr;
}

std::string PropertyProxy::getParentFolder() const
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    const auto file = settingsFile != nullptr ? settingsFile->getFile()
                                              : getPropertyOptions (name).getDefaultFile();

    return file.getParentDirectory().getFullPathName().toStdString();
}

int PropertyProxy::getIntValue (const juce::String& key, int defaultValue) const
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    if (settingsFile == nullptr)
        return 0;

    return settingsFile->getIntValue (key, defaultValue);
}

juce::String PropertyProxy::getStringValue (const juce::String& key, const juce::String& defaultValue) const
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    if (settingsFile == nullptr)
        return {};

    return settingsFile->getValue (key, defaultValue);
}

void PropertyProxy::setValue (const juce::String& key, const juce::var& value)
{
    {
        const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

        if (settingsFile == nullptr)
            return;

        settingsFile->setValue (key, value);
        settingsFile->saveIfNeeded();
    }

    sendChangeMessage();
}

void PropertyProxy::save()
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    if (settingsFile != nullptr)
        settingsFile->save();
}

void PropertyProxy::reload()
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());

    if (settingsFile != nullptr)
    {
        // Another process may have written the file since: it is screened again before it is read.
        setAsideUnreadableFile (settingsFile->getFile());
        settingsFile->reload();
    }
}

void PropertyProxy::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();
}

juce::PropertiesFile* PropertyProxy::getSharedProperties()
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());
    return staticProperties;
}

int PropertyProxy::getNumProxies()
{
    const std::lock_guard<std::recursive_mutex> lock (getGlobalPropertyProxyLock());
    return proxys;
}
