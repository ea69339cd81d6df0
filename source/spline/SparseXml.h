#pragma once

#include <juce_core/juce_core.h>

/*
    The sparse XML form of an array of doubles, used by the plug-in state and by shape files.

    The array is one element with one child per non-zero entry, in increasing index order. A child is
    named "data_" followed by the entry's index in decimal and has one attribute "value" holding the
    number with 20 significant digits in general notation (as printf's %.20g writes it, but always
    with a '.' whatever the C locale says): 0.1 is written "0.10000000000000000555", 1 as "1".
    Zeros and entries that are not numbers are left out.

    All functions may be called on any thread; they touch nothing but their arguments.
*/

/** Appends to parent, as its last child, an element named tag holding values[0 .. n-1] in the sparse
    form. Nothing is appended when parent or values is null. */
void sparseSaveFromDoubleArrayToXmlElement (juce::XmlElement* parent, int n, const double* values,
                                            const juce::String& tag);

/** Reads an element in the sparse form into values[0 .. n-1]: entries that no child names become 0.

    A child's index is the decimal number at the start of the part of its tag after the last '_'; its
    value is its "value" attribute, or 0 when that is missing. Children whose index is missing,
    negative or not below n, and children whose value is not a finite number, are ignored; a later
    child with the same index wins. The result is built aside and copied into values only when
    complete, so values is always either untouched (null element: returns false) or wholly replaced
    (returns true). When unreadableValues is given, it receives the number of children with a place
    whose value was ignored for not being a finite number. */
bool sparseSaveToDoubleArrayFromXmlElement (const juce::XmlElement* element, double* values, int n,
                                            int* unreadableValues = nullptr);

/** The text the sparse form writes for one number: 20 significant digits in general notation. */
juce::String sparseFormatNumber (double value);
