#pragma once

/** What a desktop host does at start: an X error handler that reports the first error instead of
    ending the process. Without a window manager some window-manager properties do not exist, and
    JUCE's windows still try to set them. */
void reportDesktopErrorsInsteadOfQuitting();

/** Lets Xlib be used from several threads, as a host whose plug-ins run message threads of their
    own needs. Call before any other Xlib call. */
void letDesktopBeUsedFromSeveralThreads();
