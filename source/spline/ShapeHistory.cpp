#include "ShapeHistory.h"

#include <cstring>

/** One step: the block before and after an edit, and the function that puts a block in place. */
class ShapeHistory::BlockChange : public juce::UndoableAction
{
public:
    BlockChange (const ShapeHistory::Apply& applyToUse, CompactBlock beforeBlock, CompactBlock afterBlock, bool isApplied = true)
        : apply (applyToUse), before (std::move (beforeBlock)), after (std::move (afterBlock)), alreadyApplied (isApplied)
    {
    }

    bool perform() override
    {
        // The first perform is the edit itself, which the user has made already.
        if (std::exchange (alreadyApplied, false))
            return true;

        return put (after);
    }

    bool undo() override { return put (before); }

    int getSizeInUnits() override { return 1; }

    /** Two steps of one joined gesture: from the first one's before to the second one's after. */
    juce::UndoableAction* createCoalescedAction (juce::UndoableAction* next) override
    {
        auto* change = dynamic_cast<BlockChange*> (next);

        if (change == nullptr)
            return nullptr;

        // Made from two performed steps: its own perform is only ever a redo.
        return new BlockChange (apply, before, change->after, false);
    }

private:
    bool put (const CompactBlock& entries) const
    {
        if (! apply)
            return false;

        const auto block = expand (entries);
        apply (block.data());
        return true;
    }

    const ShapeHistory::Apply& apply;
    CompactBlock before, after;
    bool alreadyApplied;
};

//==================================================================================================
ShapeHistory::ShapeHistory (Apply applyToUse)
    : apply (std::move (applyToUse)),
      manager (1, maxSteps) // one unit per step: the step count alone decides what is kept
{
}

ShapeHistory::CompactBlock ShapeHistory::compact (const double* block)
{
    CompactBlock entries;

    for (int i = 0; i < kSplineBlockSize; ++i)
    {
        // By bits: -0.0 and every non-number are kept as they are.
        std::uint64_t bits = 0;
        std::memcpy (&bits, block + i, sizeof bits);

        if (bits != 0)
            entries.emplace_back (i, block[i]);
    }

    return entries;
}

ShapeHistory::Block ShapeHistory::expand (const CompactBlock& entries)
{
    Block block {};

    for (const auto& [index, value] : entries)
        block[(size_t) index] = value;

    return block;
}

bool ShapeHistory::record (const juce::String& name, const double* before, const double* after, bool joinPrevious)
{
    if (before == nullptr || after == nullptr || std::memcmp (before, after, sizeof (double) * kSplineBlockSize) == 0)
        return false;

    auto beforeEntries = compact (before);
    auto afterEntries = compact (after);
    const bool join = joinPrevious && joinable && manager.canUndo() && getUndoName() == name && beforeEntries == newestAfter;

    if (! join)
        manager.beginNewTransaction (name);

    newestAfter = afterEntries;

    if (! manager.perform (new BlockChange (apply, std::move (beforeEntries), std::move (afterEntries))))
        return false;

    joinable = true;

    if (! join)
        undoableSteps = std::min (undoableSteps + 1, maxSteps);

    return true;
}

bool ShapeHistory::undo()
{
    joinable = false;

    if (! manager.canUndo() || ! manager.undo())
        return false;

    undoableSteps = std::max (0, undoableSteps - 1);
    return true;
}

bool ShapeHistory::redo()
{
    joinable = false;

    if (! manager.canRedo() || ! manager.redo())
        return false;

    undoableSteps = std::min (undoableSteps + 1, maxSteps);
    return true;
}

void ShapeHistory::clear()
{
    manager.clearUndoHistory();
    joinable = false;
    undoableSteps = 0;
    newestAfter.clear();
}
