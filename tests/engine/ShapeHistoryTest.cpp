/*
 * Checks the undo and redo list behind shape edits, first on its own and at the end inside a
 * ProcessorCore. An edit is made first and then handed to the history as a before and an after
 * block; undo and redo send the block to return to through the callback given at construction. The
 * standalone tests follow the recorder's current block through edits, undos and redos, while the
 * last one compares saved processor states.
 */
#include "ProcessorTestHelpers.h"

#include "processor/ProcessorCore.h"
#include "spline/ShapeHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using Block = ShapeHistory::Block;

    /** A block that differs from every other value of n in entry 1 (and, for odd n, in entry 700). */
    Block numbered (int n)
    {
        // The braces zero the whole block, so two numbered blocks can differ only in the entries
        // set below. Going from n = 1 to n = 2 moves entry 1 from 0.001 to 0.002 and entry 700
        // from 0.25 to 0, so a step has to carry changes that lie far apart.
        Block block {};
        block[1] = n * 0.001;
        block[700] = (n % 2 == 1) ? 0.25 : 0.0;
        return block;
    }

    // Compares bytes because == on doubles takes -0.0 for 0.0 and finds a NaN unequal to itself.
    bool sameBits (const Block& a, const Block& b) { return std::memcmp (a.data(), b.data(), sizeof (Block)) == 0; }

    /** A history over a block it applies to, as the processor's apply into the unit. */
    struct Recorder
    {
        Block current {};
        int applied = 0;
        // The callback holds this, so a Recorder must stay where it was built. It is declared last
        // so that current and applied are initialised before it.
        ShapeHistory history { [this] (const double* block) { std::memcpy (current.data(), block, sizeof current); ++applied; } };

        /** Makes an edit to current and records it. */
        void edit (const juce::String& name, const Block& to, bool join = false)
        {
            // Copied before the assignment, since record needs the old and the new block side by
            // side.
            const auto before = current;
            current = to;
            history.record (name, before.data(), current.data(), join);
        }
    };
}

TEST (ShapeHistory, UndoAndRedoGiveBackEveryBlockExactlyAndNameTheirSteps)
{
    Recorder r;
    Block odd {};
    odd[5] = -0.0;
    odd[6] = std::numeric_limits<double>::quiet_NaN();
    odd[1023] = 1.0e-300;

    r.edit ("move point", numbered (1));
    r.edit ("paste shape", odd);
    r.edit ("invert", numbered (2));
    EXPECT_EQ (r.applied, 0) << "recording applies nothing: the edit is made already";
    EXPECT_EQ (r.history.getNumSteps(), 3);
    EXPECT_EQ (r.history.getUndoName(), "invert");

    ASSERT_TRUE (r.history.undo());
    EXPECT_TRUE (sameBits (r.current, odd)) << "-0.0, a NaN and a denormal come back bit for bit";
    EXPECT_EQ (r.history.getUndoName(), "paste shape");
    EXPECT_EQ (r.history.getRedoName(), "invert");

    ASSERT_TRUE (r.history.undo());
    ASSERT_TRUE (r.history.undo());
    EXPECT_TRUE (sameBits (r.current, Block {}));
    EXPECT_FALSE (r.history.undo()) << "nothing left to undo";

    ASSERT_TRUE (r.history.redo());
    ASSERT_TRUE (r.history.redo());
    EXPECT_TRUE (sameBits (r.current, odd));

    // A new edit after an undo drops what could have been redone.
    r.edit ("flatten", numbered (9));
    EXPECT_FALSE (r.history.canRedo());
    ASSERT_TRUE (r.history.undo());
    EXPECT_TRUE (sameBits (r.current, odd));
}

TEST (ShapeHistory, AnEditThatChangesNothingIsNoStep)
{
    Recorder r;
    r.edit ("move point", Block {});
    EXPECT_FALSE (r.history.canUndo());
    EXPECT_EQ (r.history.getNumSteps(), 0);
}

TEST (ShapeHistory, JoinedNudgesAreOneStepButOnlyWhileNothingElseCameBetween)
{
    Recorder r;
    r.edit ("move point", numbered (1));
    // Join is asked for, but the step before has another name, so this opens step two; the next
    // two nudges merge into it.
    r.edit ("nudge", numbered (2), true);
    r.edit ("nudge", numbered (3), true);
    r.edit ("nudge", numbered (4), true);
    EXPECT_EQ (r.history.getNumSteps(), 2);

    ASSERT_TRUE (r.history.undo());
    EXPECT_TRUE (sameBits (r.current, numbered (1))) << "the three nudges went back together";
    ASSERT_TRUE (r.history.redo());
    EXPECT_TRUE (sameBits (r.current, numbered (4)));

    // After an undo or redo, and after a step of another name, a nudge starts a step of its own.
    r.edit ("nudge", numbered (5), true);
    r.edit ("invert", numbered (6));
    r.edit ("nudge", numbered (7), true);
    // Two steps from before, then the nudge after the redo, the invert and the last nudge make
    // five.
    EXPECT_EQ (r.history.getNumSteps(), 5);
}

TEST (ShapeHistory, KeepsTheNewestHundredSteps)
{
    Recorder r;

    for (int n = 1; n <= ShapeHistory::maxSteps + 20; ++n)
        r.edit ("step " + juce::String (n), numbered (n));

    EXPECT_EQ (r.history.getNumSteps(), ShapeHistory::maxSteps);
    int undone = 0;

    while (r.history.undo())
        ++undone;

    EXPECT_EQ (undone, ShapeHistory::maxSteps);
    // Steps 1 to 20 were pushed out, so the oldest one left is "step 21", which led from numbered
    // (20) to numbered (21).
    EXPECT_TRUE (sameBits (r.current, numbered (20))) << "the oldest kept step goes back to the block before it";
}

TEST (ShapeHistory, ProcessorUndoGivesBackTheSavedStateByteForByteAndTheSound)
{
    ProcessorCore processor;
    juce::MemoryBlock before;
    processor.saveState (before);

    // An edit of the multiband amp's middle band, as the editor makes one.
    const auto old = processor.getSplineBlock (kMultibandAmp, 1);
    auto edited = old;
    edited[splineFieldIndex (0, kFieldY)] = 0.125;
    edited[splineFieldIndex (1, kFieldY)] = 0.9;
    processor.setSplineBlock (kMultibandAmp, 1, edited.data());
    auto& history = processor.getShapeHistory (kMultibandAmp, 1);
    history.record ("move point", old.data(), edited.data());

    EXPECT_FALSE (processor.getShapeHistory (kMultibandAmp, 0).canUndo()) << "each band has its own history";
    EXPECT_FALSE (processor.getShapeHistory (kAmp, 0).canUndo());

    ASSERT_TRUE (history.undo());
    juce::MemoryBlock after;
    processor.saveState (after);
    // Comparing whole states also shows that the undone edit leaves no trace elsewhere in what is
    // saved.
    EXPECT_EQ (after, before);

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (processor.getSplineBlock (kMultibandAmp, 1), edited);
}
