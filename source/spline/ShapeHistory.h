#pragma once

#include "spline/SplineParameterBlock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

/**
    The undo history of one band's shape: every edit the user made to its spline block, as a step
    that holds the block before and after, named for the menu ("move point", "paste shape").

    Steps are recorded after the edit is made (the editor has changed the block already); undo and
    redo hand the block of the step to the apply function, which puts it where the sound reads it.
    A block comes back exactly, entry for entry. The newest maxSteps steps are kept; the history
    lives as long as its owner and is never saved.

    Message thread only.
*/
class ShapeHistory
{
public:
    using Block = std::array<double, kSplineBlockSize>;

    /** Puts a block where it plays (kSplineBlockSize values). */
    using Apply = std::function<void (const double* block)>;

    /** The most steps kept; older ones are dropped. */
    static constexpr int maxSteps = 100;

    explicit ShapeHistory (Apply apply);

    /** Records an edit already made, from before to after (kSplineBlockSize values each), as one step
        named name; nothing when the two are equal. With joinPrevious, and when the newest step has the
        same name and ends where this one begins, the two become one step (the key presses of one
        nudge). Steps that were undone are dropped. Returns whether anything was recorded. */
    bool record (const juce::String& name, const double* before, const double* after, bool joinPrevious = false);

    bool canUndo() const noexcept { return manager.canUndo(); }
    bool canRedo() const noexcept { return manager.canRedo(); }

    /** The names of the steps undo and redo would take back or make again ("" when none). */
    juce::String getUndoName() const { return manager.getUndoDescription(); }
    juce::String getRedoName() const { return manager.getRedoDescription(); }

    /** Takes back the newest step: its before block is applied. Returns false when there is none. */
    bool undo();

    /** Makes the newest undone step again: its after block is applied. Returns false when there is none. */
    bool redo();

    /** The number of steps that can be undone. */
    int getNumSteps() const noexcept { return undoableSteps; }

    /** Forgets every step. */
    void clear();

    /** A block as a step keeps it: the entries that are not +0.0, by index. */
    using CompactBlock = std::vector<std::pair<int, double>>;
    static CompactBlock compact (const double* block);
    static Block expand (const CompactBlock& entries);

private:
    class BlockChange;

    Apply apply;
    juce::UndoManager manager;
    int undoableSteps = 0;

    // The after block of the newest step while the next record may join it (none after an undo,
    // a redo or a clear).
    bool joinable = false;
    CompactBlock newestAfter;
};
