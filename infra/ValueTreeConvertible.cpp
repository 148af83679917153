/*
 * Loads, stores, resets, copies and dumps a record made of registered functions, hand-written
 * non-auto variables and nested sub-records. Each operation handles the functions first, then the
 * non-auto hooks, then recurses into the sub-records. Outside dump, a sub-record that fails the
 * ZNQ_EXISTS test is logged and dropped from the list. The loops then leave the index as it is,
 * because the next entry has moved into the freed place.
 */
#include "infra/ValueTreeConvertible.h"

#include "infra/ZnqLog.h"

namespace infra
{
ValueTreeConvertible::ValueTreeConvertible (const juce::Identifier& type) : m_type (type) {}

ValueTreeConvertible::~ValueTreeConvertible()
{
    m_subRecords.clear (true);
    m_functions.clear();
}

void ValueTreeConvertible::addFunction (IFunction* function)
{
    if (function != nullptr)
        m_functions.add (function);
}

void ValueTreeConvertible::addSubRecord (ValueTreeConvertible* subRecord)
{
    if (subRecord != nullptr)
        m_subRecords.add (subRecord);
}

ValueTreeConvertible::DecodeResult ValueTreeConvertible::checkVersion (const juce::ValueTree&,
                                                                       DecodeOption&) const
{
    // The default accepts every tree; a record that cares about versions overrides this.
    return kOK;
}

ValueTreeConvertible::DecodeResult ValueTreeConvertible::fromValueTree (const juce::ValueTree& tree,
                                                                        DecodeOption& option)
{
    const DecodeResult verdict = checkVersion (tree, option);

    // Verdicts are bits: each is tested as a bit, and a refused one leaves the record untouched.
    if ((verdict & kFatal) != 0)
        return kFatal;
    if ((verdict & kMajorVersionMismatch) != 0 && !option.decodeDespiteMajorMismatch)
        return verdict;
    if ((verdict & kMinorVersionMismatch) != 0 && !option.decodeDespiteMinorMismatch)
        return verdict;

    // Values the load does not set keep their reset state rather than old data. Sub-records are
    // reset here too, so they end up reset when option.decodeSubRecords is off.
    reset (true);

    for (auto* f : m_functions)
        f->load (tree);
    loadNonAutoVariables (tree, option);

    // Starting from the verdict keeps an accepted mismatch visible: a tolerated minor mismatch
    // with a failed validity check returns both bits.
    DecodeResult result = verdict;
    if (!checkValidity())
        result |= kInvalid;

    if (option.decodeSubRecords)
    {
        for (int i = 0; i < m_subRecords.size();)
        {
            auto* sub = m_subRecords.getUnchecked (i);
            if (!ZNQ_EXISTS (sub))
            {
                ZnqLog::assertion (
                    "ValueTreeConvertible::DecodeResult "
                    "infra::ValueTreeConvertible::fromValueTree(const ValueTree &, DecodeOption &)",
                    "ZNQ_EXISTS (sub)");
                m_subRecords.remove (i, false);
                continue;
            }

            // Children are found by type, not position, so two sub-records of the same type would
            // both read the first matching child.
            const auto child = tree.getChildWithName (sub->getType());
            if (child.isValid())
            {
                // Problems of sub-records add their bits to the parent's result. A fatal one stops
                // the loop at once: this record and the earlier sub-records stay loaded, the later
                // ones stay reset.
                result |= sub->fromValueTree (child, option);
                if ((result & kFatal) != 0)
                    return result;
            }
            else
            {
                sub->reset (true);
            }
            ++i;
        }
    }

    return result;
}

juce::ValueTree ValueTreeConvertible::toValueTree (bool unused)
{
    // The invalid tree returned here makes a parent leave this record out of its own tree.
    if (shouldOmitConverting())
        return {};

    (void)checkValidity();

    juce::ValueTree tree (m_type);
    for (auto* f : m_functions)
        f->store (tree);
    storeNonAutoVariables (tree);

    for (int i = 0; i < m_subRecords.size();)
    {
        auto* sub = m_subRecords.getUnchecked (i);
        if (!ZNQ_EXISTS (sub))
        {
            ZnqLog::assertion ("ValueTree infra::ValueTreeConvertible::toValueTree(bool)",
                               "ZNQ_EXISTS (sub)");
            m_subRecords.remove (i, false);
            continue;
        }

        auto child = sub->toValueTree (unused);
        // An index past the end appends, so omitted sub-records leave no gap: if the second of
        // three is omitted, the third is added with index 2 behind the first.
        if (child.isValid() && tree.isValid())
            tree.addChild (child, i, nullptr);
        ++i;
    }

    return tree;
}

void ValueTreeConvertible::reset (bool alsoSubRecords)
{
    for (auto* f : m_functions)
        f->reset();
    resetNonAutoVariables();

    if (!alsoSubRecords)
        return;

    for (int i = 0; i < m_subRecords.size();)
    {
        auto* sub = m_subRecords.getUnchecked (i);
        if (!ZNQ_EXISTS (sub))
        {
            ZnqLog::assertion ("void infra::ValueTreeConvertible::reset(bool)", "ZNQ_EXISTS (sub)");
            m_subRecords.remove (i, false);
            continue;
        }
        sub->reset (true);
        ++i;
    }
}

void ValueTreeConvertible::copyFrom (const ValueTreeConvertible& source, bool unused)
{
    if (&source == this)
        return;

    for (auto* f : m_functions)
        f->copyFrom (&source);
    copyNonAutoVariables (source);

    constexpr const char* signature =
        "void infra::ValueTreeConvertible::copyFrom(const ValueTreeConvertible &, bool)";
    // Sub-records are paired by index, so both records must have added theirs in the same order.
    for (int i = 0; i < m_subRecords.size();)
    {
        auto* dst = m_subRecords.getUnchecked (i);
        if (!ZNQ_EXISTS (dst))
        {
            ZnqLog::assertion (signature, "ZNQ_EXISTS (dst_sub)");
            m_subRecords.remove (i, false);
            continue;
        }

        auto* src = source.m_subRecords[i];
        if (!ZNQ_EXISTS (src))
        {
            ZnqLog::assertion (signature, "ZNQ_EXISTS (src_sub)");
            // Sub-records already copied keep their new values; this one and those after it keep
            // their old ones.
            return;
        }

        dst->copyFrom (*src, unused);
        ++i;
    }
}

void ValueTreeConvertible::dump (juce::OutputStream& out, const juce::String& indent) const
{
    out << indent << m_type.toString() << "\n";
    for (auto* f : m_functions)
        out << indent << "  " << f->asString() << "\n";
    dumpNonAutoVariables (out, indent + "  ");
    // Being const, this skips a sub-record that fails the test instead of removing it.
    for (auto* sub : m_subRecords)
        if (ZNQ_EXISTS (sub))
            sub->dump (out, indent + "  ");
}
} // namespace infra
