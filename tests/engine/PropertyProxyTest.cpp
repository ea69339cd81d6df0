/*
 * Runs PropertyProxy against a temporary home folder and checks both what a proxy returns and what
 * lies in the settings file on disk. Proxies share one properties object that lasts as long as any
 * of them, so a test must destroy every proxy before it can see a load from disk or let the
 * fixture finish. Calls to setValue are expected to reach the file at once, while changes made to
 * the file from outside show up only after reload() or in a proxy made once the others are gone.
 * Files that cannot be read must be renamed rather than lost, and their place taken by defaults.
 */
#include "services/PropertyProxy.h"

#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
    struct PropertyProxyTest : ::testing::Test
    {
        // The proxy count is static and so carries over between tests. A fatal failure here makes
        // GoogleTest skip the test body, which would otherwise share the leaked proxy's settings.
        void SetUp() override
        {
            ASSERT_EQ (PropertyProxy::getNumProxies(), 0) << "a proxy leaked from another test";
        }

        // Runs after the test body has returned, so proxies local to the body are already
        // destroyed, while home still exists.
        void TearDown() override
        {
            EXPECT_EQ (PropertyProxy::getNumProxies(), 0);
            EXPECT_EQ (PropertyProxy::getSharedProperties(), nullptr);
        }

        juce::File settingsFile() const
        {
            return home.folder.getChildFile (".config/Contorix/Contorix.settings");
        }

        // ASSERT_TRUE returns from this helper only: after a failure the calling test is marked
        // failed but carries on.
        void writeSettingsFile (const juce::String& text) const
        {
            ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (settingsFile().replaceWithText (text));
        }

        TemporaryHome home;
    };
}

TEST_F (PropertyProxyTest, FreshInstallationReadsDefaultsAndWritesUnderTheConfigFolder)
{
    PropertyProxy proxy ("Contorix");

    EXPECT_EQ (proxy.getParentFolder(), home.folder.getChildFile (".config/Contorix").getFullPathName().toStdString());
    EXPECT_EQ (proxy.getProperties()->getFile(), settingsFile());
    // Building a proxy and asking for its file must not create it; the first write does.
    EXPECT_FALSE (settingsFile().exists());

    EXPECT_EQ (proxy.getIntValue (PropertyProxy::colorSetKey, PropertyProxy::defaultColorSet), 8);
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::guiSizeKey, PropertyProxy::defaultGuiSize), 100);
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::knobVelocitySensitiveKey, PropertyProxy::defaultKnobVelocitySensitive), 0);
    // One key read with two fallbacks gives 1, then 0, which shows that a fallback is returned to
    // the caller and not stored.
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscope), 1);
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::oscilloscopeKey, PropertyProxy::defaultOscilloscopeMainPage), 0);
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::gridLockedKey, PropertyProxy::defaultGridLocked), 0);

    // A write reaches the disk at once, as a JUCE XML properties file.
    proxy.setValue (PropertyProxy::colorSetKey, 3);
    proxy.setValue (PropertyProxy::gridLockedKey, true);

    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"color_set\" val=\"3\""));
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::gridLockedKey, 0), 1); // booleans read back as 0 or 1
}

TEST_F (PropertyProxyTest, ProxiesShareOneObjectUntilTheLastGoesAndANewOneReloadsFromDisk)
{
    // Held by pointer so that each proxy can be destroyed at a chosen point in the test.
    auto first = std::make_unique<PropertyProxy> ("Contorix");
    auto second = std::make_unique<PropertyProxy> ("Contorix");

    // Compares addresses: both proxies must hold the same object, not two with equal contents.
    ASSERT_EQ (first->getProperties(), second->getProperties());
    EXPECT_EQ (PropertyProxy::getNumProxies(), 2);

    first->setValue (PropertyProxy::colorSetKey, 4);
    EXPECT_EQ (second->getIntValue (PropertyProxy::colorSetKey, 8), 4);

    first.reset();
    EXPECT_NE (PropertyProxy::getSharedProperties(), nullptr);
    EXPECT_EQ (second->getIntValue (PropertyProxy::colorSetKey, 8), 4);
    // Written while one proxy is left. Reading 150 back through the third proxy shows that the
    // value survived the shared object.
    second->setValue (PropertyProxy::guiSizeKey, 150);

    second.reset();
    EXPECT_EQ (PropertyProxy::getSharedProperties(), nullptr);

    // Change the file behind the plug-in's back: the next proxy must read it, not a stale copy.
    auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);

    // Only color_set changes, from 4 to 6. The value 6 exists nowhere but in the file, so the
    // third proxy can get it only by loading.
    for (auto* value : xml->getChildIterator())
        if (value->getStringAttribute ("name") == "color_set")
            value->setAttribute ("val", 6);

    ASSERT_TRUE (xml->writeTo (settingsFile()));

    PropertyProxy third ("Contorix");
    EXPECT_EQ (third.getIntValue (PropertyProxy::colorSetKey, 8), 6);
    EXPECT_EQ (third.getIntValue (PropertyProxy::guiSizeKey, 100), 150);
}

TEST_F (PropertyProxyTest, ReloadSeesValuesWrittenByAnotherProcess)
{
    PropertyProxy proxy ("Contorix");
    proxy.setValue (PropertyProxy::colorSetKey, 1);

    writeSettingsFile ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<PROPERTIES><VALUE name=\"color_set\" val=\"2\"/></PROPERTIES>\n");
    // The file now says 2, but the live object still answers with its own 1 until reload().
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::colorSetKey, 8), 1);

    proxy.reload();
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::colorSetKey, 8), 2);
}

TEST_F (PropertyProxyTest, UnreadableSettingsFilesAreMovedAsideUnchangedAndGiveDefaults)
{
    // The length comes from strlen, so this suits only text without zero bytes, and the terminator
    // is left out.
    const auto text = [] (const char* t) { return juce::MemoryBlock (t, std::strlen (t)); };

    juce::MemoryBlock randomBytes (4096);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random random (1234);

    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) random.nextInt (256);

    // Literals are split after some hex escapes because a following a, b or c would be read as a
    // further hex digit. The binary case is 4 + 4 + 3 = 11 bytes long. The larger inputs are built
    // by lambdas called on the spot.
    const std::vector<std::pair<const char*, juce::MemoryBlock>> cases {
        { "empty", juce::MemoryBlock() },
        { "truncated XML", text ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"color_set\" val=") },
        { "other root", text ("<SETTINGS><VALUE name=\"color_set\" val=\"1\"/></SETTINGS>") },
        { "binary header with a huge count", juce::MemoryBlock ("PROP\xff\xff\xff\x7f" "abc", 11) },
        { "random bytes", randomBytes },
        // What would bring the host down if the parser saw it.
        { "self-referencing entity", text ("<?xml version=\"1.0\"?><!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]>"
                                           "<PROPERTIES><VALUE name=\"color_set\" val=\"&a;\"/></PROPERTIES>") },
        { "external entity", text ("<!DOCTYPE PROPERTIES [<!ENTITY x SYSTEM \"/etc/passwd\">]>"
                                   "<PROPERTIES><VALUE name=\"color_set\" val=\"&x;\"/></PROPERTIES>") },
        { "processing instruction before text", text ("<PROPERTIES><VALUE name=\"color_set\" val=\"1\"/><?pi?>x</PROPERTIES>") },
        { "200 000 nested tags", [] { juce::MemoryOutputStream deep;
                                      deep << "<PROPERTIES>" << juce::String::repeatedString ("<a>", 200000)
                                           << juce::String::repeatedString ("</a>", 200000) << "</PROPERTIES>";
                                      return deep.getMemoryBlock(); }() },
        // Read, then refused once saved: JUCE writes these characters back as references.
        { "raw control character", text ("<PROPERTIES><VALUE name=\"website_url\" val=\"a\x01" "b\"/></PROPERTIES>") },
        { "raw U+FFFF", text ("<PROPERTIES><VALUE name=\"website_url\" val=\"a\xef\xbf\xbf" "b\"/></PROPERTIES>") },
        // Escaped markup in a value, which every save hands to JUCE's parser as markup.
        { "escaped processing instruction before text",
          text ("<PROPERTIES><VALUE name=\"website_url\" val=\"&lt;a&gt;&lt;?p?&gt;text&lt;/a&gt;\"/></PROPERTIES>") },
        { "escaped 20 000 nested tags", [] { juce::MemoryOutputStream deep;
                                             // Each escaped tag takes 9 bytes, so the value is
                                             // 180,000 bytes in the file and decodes to 60,000
                                             // characters of opening tags that are never closed.
                                             deep << "<PROPERTIES><VALUE name=\"website_url\" val=\""
                                                  << juce::String::repeatedString ("&lt;a&gt;", 20000) << "\"/></PROPERTIES>";
                                             return deep.getMemoryBlock(); }() },
        { "escaped DOCTYPE", text ("<PROPERTIES><VALUE name=\"website_url\" val=\"&lt;!DOCTYPE a [&lt;!ENTITY b &quot;c&quot;&gt;]&gt;"
                                   "&lt;a&gt;&amp;b;&lt;/a&gt;\"/></PROPERTIES>") },
        // 200 000 references in one value: JUCE's parser reads the value so far again at each.
        { "long value of references", [] { juce::MemoryOutputStream many;
                                           many << "<PROPERTIES><VALUE name=\"website_url\" val=\""
                                                << juce::String::repeatedString ("&amp;", 200000) << "\"/></PROPERTIES>";
                                           return many.getMemoryBlock(); }() },
    };

    // Each unreadable file is kept, byte for byte, under a name no later one overwrites.
    std::vector<juce::File> setAside;

    for (const auto& [label, content] : cases)
    {
        SCOPED_TRACE (label);
        ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (settingsFile().replaceWithData (content.getData(), content.getSize()));
        ASSERT_TRUE (settingsFile().create().wasOk()); // JUCE deletes a file given no data

        // Made after the file is written and destroyed at the end of each pass, so every case gets
        // a load of its own.
        PropertyProxy proxy ("Contorix");
        // Some of the cases hold color_set as 1, so getting 8 shows that nothing was taken from
        // the refused file.
        EXPECT_EQ (proxy.getIntValue (PropertyProxy::colorSetKey, 8), 8);
        EXPECT_EQ (proxy.getIntValue (PropertyProxy::guiSizeKey, 100), 100);

        const auto moved = PropertyProxy::takeSetAsideFile();
        // The first file gets plain .bad. The second is named while setAside holds one entry, so
        // it ends in -2; no name ends in -1.
        EXPECT_EQ (moved.getFullPathName(),
                   settingsFile().getSiblingFile (setAside.empty() ? juce::String ("Contorix.settings.bad")
                                                                   : "Contorix.settings.bad-" + juce::String (setAside.size() + 1))
                       .getFullPathName());
        setAside.push_back (moved);
        EXPECT_EQ (PropertyProxy::takeSetAsideFile(), juce::File()) << "told once";

        // Settings must still accept writes after a file has been moved aside.
        proxy.setValue (PropertyProxy::gridLockedKey, true);
        EXPECT_EQ (proxy.getIntValue (PropertyProxy::gridLockedKey, 0), 1);
    }

    // Compared only after all cases have run, so that a later file overwriting an earlier one
    // would show up here.
    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::MemoryBlock kept;
        EXPECT_TRUE (setAside[i].loadFileAsData (kept)) << cases[i].first;
        EXPECT_EQ (kept, cases[i].second) << cases[i].first;
    }

    // A file that goes bad while the plug-in runs is screened again when an editor reloads it.
    {
        PropertyProxy proxy ("Contorix");
        proxy.setValue (PropertyProxy::colorSetKey, 5);
        writeSettingsFile ("<!DOCTYPE PROPERTIES [<!ENTITY a \"&a;&a;\">]><PROPERTIES/>");
        proxy.reload();
        // A refused reload keeps the value in memory: 5, not the fallback 8.
        EXPECT_EQ (proxy.getIntValue (PropertyProxy::colorSetKey, 8), 5);
        // The 15 cases used .bad to .bad-15, so this one must be .bad-16.
        EXPECT_EQ (PropertyProxy::takeSetAsideFile().getFileName(),
                   "Contorix.settings.bad-" + juce::String (cases.size() + 1));
    }

    // A folder where the file should be: nothing can be read or written, and nothing breaks.
    ASSERT_TRUE (settingsFile().deleteFile());
    ASSERT_TRUE (settingsFile().createDirectory().wasOk());
    // The block above has destroyed its proxy, so this one has to load afresh and meets the
    // folder.
    PropertyProxy proxy ("Contorix");
    EXPECT_EQ (proxy.getIntValue (PropertyProxy::colorSetKey, 8), 8);
    proxy.setValue (PropertyProxy::colorSetKey, 2);
    proxy.save();
    EXPECT_TRUE (settingsFile().isDirectory());
}

TEST_F (PropertyProxyTest, InstancesOnSeveralThreadsShareTheSettingsSafely)
{
    std::vector<std::thread> threads;

    // The thread number is captured by value because the loop changes t while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([t]
                              {
                                  for (int i = 0; i < 10; ++i)
                                  {
                                      // A proxy is made and dropped on every pass, so the count
                                      // can fall to zero and the shared object be rebuilt while
                                      // other threads are starting theirs.
                                      PropertyProxy proxy ("Contorix");
                                      proxy.setValue ("thread_" + juce::String (t), i);
                                      // Each thread has its own key, so no other thread can
                                      // account for a different value here.
                                      EXPECT_EQ (proxy.getIntValue ("thread_" + juce::String (t), -1), i);
                                  }
                              });

    // Every thread must be joined before the vector goes, since destroying a joinable std::thread
    // ends the process.
    for (auto& thread : threads)
        thread.join();

    // No proxy is left by now, so the values come from the file. Each thread wrote 0 to 9, so 9
    // must remain; -1 would mean that its key was lost.
    PropertyProxy proxy ("Contorix");

    for (int t = 0; t < 4; ++t)
        EXPECT_EQ (proxy.getIntValue ("thread_" + juce::String (t), -1), 9);
}
