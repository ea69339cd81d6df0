# Builds against a private copy of Debian's JUCE modules with small fixes applied.
#
# find_package(JUCE) declares its module targets on the system's module folder. This file copies that
# folder into the build tree once, applies the fixes listed below, and points every JUCE target's
# sources and include folders at the copy, so the plug-in, the tests and the tools all compile the
# fixed modules. A fix whose text is no longer found stops the configure step: a newer JUCE may have
# made it unnecessary, and the fix must then be looked at again rather than silently skipped.
#
# Fixes:
#  1. juce_VST3Common.h, ClientBufferMapperData::setUpInputChannels copies each bus's channel mapping
#     (a struct holding a std::vector) by value, which allocates on the audio thread for every block
#     the VST3 wrapper processes. The copy becomes a const reference, as in later JUCE releases.
#  2. juce_LV2_Client.cpp, PlayHead::readNewInfo takes the position only from time:beat and passes
#     it on as quarter notes. Hosts such as Ardour send no time:beat but the bar and the beat within
#     it (time:bar, time:barBeat), so the plug-in never learnt its position; and time:beat counts
#     beats of the time signature's beat unit, which are quarter notes only when the unit is 4. The
#     position now comes from time:beat, or else from the bar and beat, converted to quarter notes;
#     the start of the bar is passed on too.
#  3. juce_linux_Windowing.cpp, every window runs a timer at the display's refresh rate (100 Hz when
#     the display reports none) for as long as it exists, to paint what is waiting and to call
#     vertical-blank listeners, so an open editor wakes the process a hundred times a second with
#     nothing to do. The timer now stops when nothing waits to be painted and nobody listens, and
#     starts again at the next repaint request or new listener; a window asked to paint at once
#     (performAnyPendingRepaintsNow) rests as soon as that is done. The off-screen image a window
#     paints into is kept while it rests, rather than freed after three idle seconds. A paint is
#     sent to the X server at once instead of with the connection's next request: a window cannot
#     paint again before the server confirms the last paint, so an unsent one left each frame to
#     the 100 Hz timer, which woke two or three times to get it out.
#  4. juce_RenderingHelpers.h, drawing an image without scaling builds a clip shape the size of the
#     whole image before it is cut to the clip, so a window repainting a few pixels of a big cached
#     picture (a moving play marker over a page drawn into an image) works through every row of it.
#     The shape now starts from the part of the image inside the clip; the pixels drawn are the same.
#  5. juce_LinuxMessageThread.h, the message thread a plug-in runs while the host drives none (always
#     in LV2 without a UI, in VST3 while no editor is open) looks for work and sleeps 1 ms in a loop:
#     a thousand wake-ups a second, over one percent of a core, for each process with the plug-in
#     loaded. It now sleeps in poll() on the event loop's descriptors and a wake-up descriptor of its
#     own, which stop() signals, for 100 ms at most; the event loop's lock is not held while it sleeps.
#  6. juce_Timer.cpp, a timer falls due again one period after it was served rather than after it
#     fell due, and a new timer counts its period from the timer thread's last look at the clock,
#     which may be up to 100 ms before it was started. So timers started together drift apart by
#     each late tick and soon wake the process one by one, and a new timer often fires early. Now a
#     timer falls due a period after it last fell due (or a whole period from now, when it was served
#     over half a period late), and a new or restarted timer waits its whole period. The message
#     thread also signals the timer thread after letting go of the timers' lock and of the signal's
#     own mutex, not while holding them, so the timer thread does not wake only to wait for a lock,
#     and the thread's look at that signal at every tick no longer sleeps in the kernel until a
#     deadline that has already passed.
#  7. juce_LV2_Client.cpp, the plug-in's one atom input takes MIDI, patch messages and the transport
#     position. A host such as Ardour gives a port that declares MIDI events a buffer only on a track
#     that carries MIDI, so on an audio track, where an effect lives, the plug-in hears no position
#     and never follows the session's tempo. A second atom input, which supports time:Position only,
#     now follows every existing port (indices and symbols unchanged, so saved sessions still load);
#     the position is read from both inputs in each run. The port is optional: hosts that do not
#     connect it work as before.
#  8. juce_VST3Common.h, validateLayouts refuses a block whose input bus has more channels than the
#     layout the host agreed to, and the wrapper then hands the plug-in silence. Ardour does exactly
#     that on a mono track: it agrees to mono in and stereo out, then passes two input channels, so
#     the plug-in played nothing at all. A bus with more channels than agreed is now accepted and
#     only the agreed channels are read (the copy already reads no more); fewer is still refused.

set(CONTORIX_SYSTEM_JUCE_MODULES "${JUCE_MODULES_DIR}")
set(CONTORIX_JUCE_MODULES "${CMAKE_BINARY_DIR}/juce-modules")
set(_stamp "${CONTORIX_JUCE_MODULES}/.contorix-patched-14")

# Replaces the text old by new in a module file; stops the configure step when old is not found.
function(contorix_fix_juce fix_name relative_path old new)
    set(_file "${CONTORIX_JUCE_MODULES}/${relative_path}")
    file(READ "${_file}" _text)
    string(FIND "${_text}" "${old}" _at)
    if(_at EQUAL -1)
        message(FATAL_ERROR "JUCE fix '${fix_name}' no longer applies to ${_file}")
    endif()
    string(REPLACE "${old}" "${new}" _text "${_text}")
    file(WRITE "${_file}" "${_text}")
endfunction()

if(NOT EXISTS "${_stamp}")
    # The copy keeps the files' times, so only the files a fix rewrites are compiled again.
    file(REMOVE_RECURSE "${CONTORIX_JUCE_MODULES}")
    file(COPY "${CONTORIX_SYSTEM_JUCE_MODULES}/" DESTINATION "${CONTORIX_JUCE_MODULES}")

    contorix_fix_juce("1: VST3 channel mapping copy"
        "juce_audio_processors/format_types/juce_VST3Common.h"
        "            const auto mapping = map[busIndex];"
        "            const auto& mapping = map[busIndex];")

    set(_lv2 "juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
    contorix_fix_juce("2: LV2 position query" "${_lv2}"
        "        const LV2_Atom* atomBeatsPerMinute = nullptr;\n"
        "        const LV2_Atom* atomBeatsPerMinute = nullptr;\n        const LV2_Atom* atomBarBeat        = nullptr;\n")
    contorix_fix_juce("2: LV2 position query" "${_lv2}"
        "                                        { mLV2_TIME__beatsPerMinute,    &atomBeatsPerMinute },\n"
        "                                        { mLV2_TIME__beatsPerMinute,    &atomBeatsPerMinute },\n                                        { mLV2_TIME__barBeat,           &atomBarBeat },\n")
    contorix_fix_juce("2: LV2 position in quarter notes" "${_lv2}"
        "        info->setPpqPosition (parser.parseNumericAtom<double> (atomBeat));\n"
        "        {
            // time:beat counts beats of the beat unit from the start; without it, the bar and the
            // beat within the bar give the same. Both become quarter notes.
            auto beats = parser.parseNumericAtom<double> (atomBeat);
            const auto bar = parser.parseNumericAtom<int64_t> (atomBar);
            const auto barBeat = parser.parseNumericAtom<double> (atomBarBeat);

            if (! beats.hasValue() && bar.hasValue() && barBeat.hasValue() && numerator.hasValue())
                beats = (double) *bar * (double) *numerator + *barBeat;

            const auto quarterNotesPerBeat = denominator.hasValue() && *denominator > 0 ? 4.0 / (double) *denominator : 1.0;

            if (beats.hasValue())
                info->setPpqPosition (*beats * quarterNotesPerBeat);

            if (bar.hasValue() && numerator.hasValue())
                info->setPpqPositionOfLastBarStart ((double) *bar * (double) *numerator * quarterNotesPerBeat);
        }\n")
    contorix_fix_juce("2: LV2 barBeat URID" "${_lv2}"
        "    X (LV2_TIME__bar)\n"
        "    X (LV2_TIME__bar)\n    X (LV2_TIME__barBeat)\n")

    set(_linux "juce_gui_basics/native/juce_linux_Windowing.cpp")
    contorix_fix_juce("3: window rests when idle" "${_linux}"
        "        void repaint (Rectangle<int> area)\n        {\n            regionsNeedingRepaint.add (area * peer.currentScaleFactor);\n        }\n"
        "        void repaint (Rectangle<int> area)\n        {\n            regionsNeedingRepaint.add (area * peer.currentScaleFactor);\n        }\n\n        bool hasNothingToPaint() const\n        {\n            return regionsNeedingRepaint.isEmpty();\n        }\n\n        bool isIdle()\n        {\n            return regionsNeedingRepaint.isEmpty()\n                && XWindowSystem::getInstance()->getNumPaintsPendingForWindow (peer.windowH) == 0;\n        }\n")
    contorix_fix_juce("3: window rests when idle" "${_linux}"
        "        if (repainter != nullptr)\n            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));\n"
        "        if (repainter != nullptr)\n        {\n            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));\n\n            if (! vBlankManager.isTimerRunning())\n                updateVBlankTimer();\n        }\n")
    contorix_fix_juce("3: window rests when idle" "${_linux}"
        "        if (repainter != nullptr)\n            repainter->dispatchDeferredRepaints();\n    }\n"
        "        if (repainter != nullptr)\n            repainter->dispatchDeferredRepaints();\n\n        // Nothing waits to be painted and nobody listens: rest until the next repaint request.\n        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->isIdle()))\n            vBlankManager.stopTimer();\n    }\n")
    contorix_fix_juce("3: a window painted on request rests at once" "${_linux}"
        "    void performAnyPendingRepaintsNow() override\n    {\n        if (repainter != nullptr)\n            repainter->performAnyPendingRepaintsNow();\n    }\n"
        "    void performAnyPendingRepaintsNow() override\n    {\n        if (repainter != nullptr)\n        {\n            // The last paint's completion may already wait in the client's event queue, where the\n            // display connection's file descriptor no longer shows it.\n            XWindowSystem::getInstance()->processPendingPaintsForWindow (windowH);\n            repainter->performAnyPendingRepaintsNow();\n\n            // Everything asked for is painted (the X server's completion comes as an event): the\n            // frame timer would only wake to find nothing to do.\n            if (vBlankListeners.isEmpty() && repainter->hasNothingToPaint())\n                vBlankManager.stopTimer();\n        }\n    }\n")
    contorix_fix_juce("3: a paint goes to the server at once" "${_linux}"
        "                for (auto& i : originalRepaintRegion)\n                   XWindowSystem::getInstance()->blitToWindow (peer.windowH, image, i, totalArea);\n"
        "                for (auto& i : originalRepaintRegion)\n                   XWindowSystem::getInstance()->blitToWindow (peer.windowH, image, i, totalArea);\n\n                // Send the paint to the X server now rather than with the connection's next\n                // request, so that its completion is back before the window paints again.\n                {\n                    XWindowSystemUtilities::ScopedXLock xLock;\n                    X11Symbols::getInstance()->xFlush (XWindowSystem::getInstance()->getDisplay());\n                }\n")
    contorix_fix_juce("3: a new listener wakes a resting window"
        "juce_gui_basics/windows/juce_ComponentPeer.h"
        "    void addVBlankListener (VBlankListener* listenerToAdd)       { vBlankListeners.add (listenerToAdd); }"
        "    void addVBlankListener (VBlankListener* listenerToAdd)       { vBlankListeners.add (listenerToAdd); repaint ({}); }")

    contorix_fix_juce("4: image drawn within the clip" "juce_graphics/native/juce_RenderingHelpers.h"
        "                    area = area.getIntersection (getThis().getMaximumBounds());\n"
        "                    area = area.getIntersection (getThis().getMaximumBounds()).getIntersection (clip->getClipBounds());\n")

    set(_thread "juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
    contorix_fix_juce("5: plug-in message thread sleeps until there is work" "${_thread}"
        "#if JUCE_LINUX || JUCE_BSD\n\nnamespace juce\n{\n"
        "#if JUCE_LINUX || JUCE_BSD\n\n#include <juce_events/native/juce_linux_EventLoopInternal.h>\n\n#include <poll.h>\n#include <sys/eventfd.h>\n#include <unistd.h>\n\nnamespace juce\n{\n")
    contorix_fix_juce("5: the event loop's descriptors are known to the message thread"
        "juce_events/native/juce_linux_EventLoopInternal.h"
        "namespace juce\n{\n\nstruct LinuxEventLoopInternal\n"
        "#pragma once\n\nnamespace juce\n{\n\nstruct LinuxEventLoopInternal\n")
    contorix_fix_juce("5: plug-in message thread sleeps until there is work" "${_thread}"
        "        MessageManager::getInstance()->stopDispatchLoop();\n        stop();\n    }\n"
        "        MessageManager::getInstance()->stopDispatchLoop();\n        stop();\n\n        if (wakeUpFd >= 0)\n            ::close (wakeUpFd);\n    }\n")
    contorix_fix_juce("5: plug-in message thread sleeps until there is work" "${_thread}"
        "        signalThreadShouldExit();\n        stopThread (-1);\n"
        "        signalThreadShouldExit();\n        wakeUp();\n        stopThread (-1);\n")
    contorix_fix_juce("5: plug-in message thread sleeps until there is work" "${_thread}"
        "            if (! dispatchNextMessageOnSystemQueue (true))\n                Thread::sleep (1);\n        }\n    }\n\nprivate:\n"
        "            if (! dispatchNextMessageOnSystemQueue (true))
                waitForEvents();
        }
    }

private:
    // Sleeps until a descriptor of the event loop has something to read (a message was posted, the
    // display sent an event), stop() is called, or 100 ms have passed, after which a descriptor
    // registered meanwhile is polled too. The event loop's lock is held only to copy the list.
    void waitForEvents()
    {
        std::vector<pollfd> descriptors;

        for (const auto fd : LinuxEventLoopInternal::getRegisteredFds())
            descriptors.push_back ({ fd, POLLIN, 0 });

        if (wakeUpFd < 0)
        {
            Thread::sleep (1);
            return;
        }

        descriptors.push_back ({ wakeUpFd, POLLIN, 0 });

        if (::poll (descriptors.data(), (nfds_t) descriptors.size(), 100) > 0
             && (descriptors.back().revents & POLLIN) != 0)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto bytes = ::read (wakeUpFd, &count, sizeof (count));
        }
    }

    void wakeUp()
    {
        if (wakeUpFd >= 0)
        {
            const uint64_t one = 1;
            [[maybe_unused]] const auto bytes = ::write (wakeUpFd, &one, sizeof (one));
        }
    }

    const int wakeUpFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
")

    set(_timer "juce_events/timers/juce_Timer.cpp")
    contorix_fix_juce("6: timers keep their phase" "${_timer}"
        "        const LockType::ScopedLockType sl (lock);\n\n        while (! timers.empty())\n"
        "        {\n            const LockType::ScopedLockType sl (lock);\n            callDueTimers (timeout);\n        }\n\n        // Outside the lock: the timer thread wakes to take it at once, rather than to wait for it.\n        callbackArrived.signal();\n    }\n\n    void callDueTimers (uint32 timeout)\n    {\n        while (! timers.empty())\n")
    contorix_fix_juce("6: timers keep their phase" "${_timer}"
        "            first.countdownMs = timer->timerPeriodMs;\n"
        "\n            // Due again a period after it fell due rather than after it was served, so timers\n            // started together keep falling due together instead of drifting apart tick by tick.\n            // A timer served more than half a period late starts a whole period from now.\n            first.countdownMs = first.countdownMs > -timer->timerPeriodMs / 2 ? first.countdownMs + timer->timerPeriodMs\n                                                                               : timer->timerPeriodMs + millisecondsSinceCountdownsTaken();\n")
    contorix_fix_juce("6: timers keep their phase" "${_timer}"
        "                break;\n        }\n\n        callbackArrived.signal();\n    }\n"
        "                break;\n        }\n    }\n")
    contorix_fix_juce("6: a new timer waits its whole period" "${_timer}"
        "        timers.push_back ({ t, t->timerPeriodMs });"
        "        timers.push_back ({ t, t->timerPeriodMs + millisecondsSinceCountdownsTaken() });")
    contorix_fix_juce("6: a new timer waits its whole period" "${_timer}"
        "        auto newCountdown = t->timerPeriodMs;\n"
        "        auto newCountdown = t->timerPeriodMs + millisecondsSinceCountdownsTaken();\n")
    contorix_fix_juce("6: a new timer waits its whole period" "${_timer}"
        "    std::vector<TimerCountdown> timers;\n"
        "    std::vector<TimerCountdown> timers;\n    uint32 countdownsTakenAt = Time::getMillisecondCounter(); // guarded by lock\n\n    int millisecondsSinceCountdownsTaken() const noexcept\n    {\n        return (int) (Time::getMillisecondCounter() - countdownsTakenAt);\n    }\n")
    contorix_fix_juce("6: a new timer waits its whole period" "${_timer}"
        "    int getTimeUntilFirstTimer (int numMillisecsElapsed)\n    {\n        const LockType::ScopedLockType sl (lock);\n"
        "    int getTimeUntilFirstTimer (int)\n    {\n        const LockType::ScopedLockType sl (lock);\n\n        // Countdowns run from the moment they were last brought up to date, for timers added since\n        // as much as for the others: a new timer waits its whole period, and timers started in the\n        // same millisecond fall due together.\n        const auto numMillisecsElapsed = millisecondsSinceCountdownsTaken();\n        countdownsTakenAt += (uint32) numMillisecsElapsed;\n")

    contorix_fix_juce("6: the timer thread wakes once per round of callbacks" "${_timer}"
        "    WaitableEvent callbackArrived;\n"
        "    // Signalled by the message thread when a round of callbacks is done. Unlike a WaitableEvent it
    // wakes the timer thread after letting go of its mutex, so the thread does not wake only to wait
    // for the mutex. It lives as long as the timer thread, so it cannot vanish while signalled.
    struct CallbackEvent
    {
        bool wait (int timeOutMilliseconds)
        {
            std::unique_lock<std::mutex> lock (mutex);

            if (! triggered && (timeOutMilliseconds <= 0
                                 || ! condition.wait_for (lock, std::chrono::milliseconds (timeOutMilliseconds), [this] { return triggered; })))
                return false;

            triggered = false;
            return true;
        }

        void signal()
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                triggered = true;
            }

            condition.notify_all();
        }

        std::mutex mutex;
        std::condition_variable condition;
        bool triggered = false;
    };

    CallbackEvent callbackArrived;\n")
    contorix_fix_juce("7: LV2 time input port" "${_lv2}"
        "enum class PortKind { seqInput, seqOutput, latencyOutput, freeWheelingInput, enabledInput };"
        "enum class PortKind { seqInput, seqOutput, latencyOutput, freeWheelingInput, enabledInput, timeInput };")
    contorix_fix_juce("7: LV2 time input port" "${_lv2}"
        "        else if (isPositiveAndBelow (port, indices.getMaxAudioPortIndex()))\n"
        "        else if (port == indices.getPortIndexFor (PortKind::timeInput))
        {
            timeData = static_cast<const LV2_Atom_Sequence*> (data);
        }
        else if (isPositiveAndBelow (port, indices.getMaxAudioPortIndex()))\n")
    contorix_fix_juce("7: LV2 time input port" "${_lv2}"
        "    void prepareToWrite()\n"
        "    template <typename Callback>
    void forEachTimeEvent (Callback&& callback)
    {
        if (timeData != nullptr && timeData->atom.type == mLV2_ATOM__Sequence)
            for (const auto* event : lv2_shared::SequenceIterator { lv2_shared::SequenceWithSize { timeData } })
                callback (event);
    }

    void prepareToWrite()\n")
    contorix_fix_juce("7: LV2 time input port" "${_lv2}"
        "    const LV2_Atom_Sequence* inputData = nullptr;\n"
        "    const LV2_Atom_Sequence* inputData = nullptr;\n    const LV2_Atom_Sequence* timeData = nullptr;\n")
    contorix_fix_juce("7: LV2 time input port" "${_lv2}"
        "        processor->setNonRealtime (ports.isFreeWheeling());\n"
        "        ports.forEachTimeEvent ([&] (const LV2_Atom_Event* event) { playHead.readNewInfo (event); });

        processor->setNonRealtime (ports.isFreeWheeling());\n")
    contorix_fix_juce("7: LV2 time input port" "${_lv2}"
        "              \"\\t\\tlv2:index \" << indices.getPortIndexFor (PortKind::enabledInput) << \" ;\\n\"
              \"\\t\\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\\n\"
              \"\\t] ;\\n\""
        "              \"\\t\\tlv2:index \" << indices.getPortIndexFor (PortKind::enabledInput) << \" ;\\n\"
              \"\\t\\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\\n\"
              \"\\t] , [\\n\"
              \"\\t\\ta lv2:InputPort , atom:AtomPort ;\\n\"
              \"\\t\\tatom:bufferType atom:Sequence ;\\n\"
              \"\\t\\tatom:supports time:Position ;\\n\"
              \"\\t\\tlv2:index \" << indices.getPortIndexFor (PortKind::timeInput) << \" ;\\n\"
              \"\\t\\tlv2:symbol \\\"time\\\" ;\\n\"
              \"\\t\\tlv2:name \\\"Time\\\" ;\\n\"
              \"\\t\\tlv2:portProperty lv2:connectionOptional ;\\n\"
              \"\\t] ;\\n\"")
    contorix_fix_juce("8: VST3 input bus with more channels than agreed"
        "juce_audio_processors/format_types/juce_VST3Common.h"
        "        const auto anyChannelIsNull = std::any_of (busPtr, busPtr + it->numChannels, [] (auto* ptr) { return ptr == nullptr; });

        // Null channels are allowed if the bus is inactive
        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() != it->numChannels))"
        "        // A host may pass more channels than the layout it agreed to (Ardour gives a mono input
        // two): only the agreed ones are read, so only they must be there.
        const auto agreed = std::min ((int) mapIterator->size(), (int) it->numChannels);
        const auto anyChannelIsNull = std::any_of (busPtr, busPtr + agreed, [] (auto* ptr) { return ptr == nullptr; });

        // Null channels are allowed if the bus is inactive
        if (mapIterator->isHostActive() && (anyChannelIsNull || (int) mapIterator->size() > it->numChannels))")
    file(WRITE "${_stamp}" "patched\n")
endif()

# Re-point every JUCE target declared so far at the patched copy.
get_directory_property(_targets BUILDSYSTEM_TARGETS)
foreach(_target IN LISTS _targets)
    if(NOT _target MATCHES "^juce_")
        continue()
    endif()
    foreach(_property INTERFACE_SOURCES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_JUCE_MODULE_SOURCES
                      INTERFACE_JUCE_MODULE_HEADERS INTERFACE_JUCE_MODULE_PATH)
        get_target_property(_value ${_target} ${_property})
        if(_value)
            string(REPLACE "${CONTORIX_SYSTEM_JUCE_MODULES}" "${CONTORIX_JUCE_MODULES}" _value "${_value}")
            set_target_properties(${_target} PROPERTIES ${_property} "${_value}")
        endif()
    endforeach()
endforeach()
set(JUCE_MODULES_DIR "${CONTORIX_JUCE_MODULES}" CACHE INTERNAL "The path to JUCE modules" FORCE)
