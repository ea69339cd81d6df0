/*
 * Sets up Xlib for the whole process: an error handler that lets the program continue, and locking
 * for use from several threads.
 */
#include "DesktopErrors.h"

#include <cstdio>

#include <X11/Xlib.h>

void reportDesktopErrorsInsteadOfQuitting()
{
    XSetErrorHandler ([] (Display*, XErrorEvent* event)
    {
        static bool reported = false;

        if (! reported)
            std::fprintf (stderr, "X error %d (request %d) ignored; later ones silently\n",
                          (int) event->error_code, (int) event->request_code);

        reported = true;
        // Xlib ignores the returned value.
        return 0;
    });
}

void letDesktopBeUsedFromSeveralThreads()
{
    XInitThreads();
}
