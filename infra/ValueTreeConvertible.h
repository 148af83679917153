// The base of settings records: a record declares its fields once, through field binders, and then
// loads itself from a juce::ValueTree, stores itself into one, resets itself to defaults and copies
// itself from another record of its kind; nested records (sub-records) are handled the same way.
// Together with ValueTreeTools a record is saved to and read back from a settings file.
//
// A record and its binders are used by one thread at a time. Decoding reports its verdict as a
// set of bits (DecodeResult, combined with |); a verdict the options do not accept leaves the
// record untouched. A sub-record that fails its liveness test is reported with an assertion line
// and dropped from the record.
#pragma once

#include "infra/ExistenceConfirmable.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

namespace infra
{
class ValueTreeConvertible : public ExistenceConfirmable
{
public:
    // A set of bits.
    using DecodeResult = int;
    enum : int
    {
        kOK = 0,
        kInvalid = 1,              // checkValidity() returned false after loading
        kMinorVersionMismatch = 2, // a version verdict of checkVersion; decoded only when allowed
        kMajorVersionMismatch = 4, // the other version verdict; decoded only when allowed
        kFatal = 8                 // nothing was loaded
    };

    struct DecodeOption
    {
        bool decodeDespiteMajorMismatch = false; // decode although checkVersion gave 4
        bool decodeDespiteMinorMismatch = false; // decode although checkVersion gave 2
        bool decodeSubRecords = true;            // decode the sub-records too
    };

    //==============================================================================
    // One field binder. A record declares one binder class per field (or uses MemberFunction).
    class IFunction : public juce::SingleThreadedReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<IFunction>;
        ~IFunction() override = default;
        virtual void load (const juce::ValueTree& tree) = 0; // field from the tree's property
        virtual void store (juce::ValueTree& tree) = 0;      // field as a property
        virtual void reset() = 0;                            // field back to its default
        virtual void
        copyFrom (const ValueTreeConvertible* source) = 0; // from a record of the same class
        virtual juce::String asString() = 0;               // "name = value", for dumps
    };

    // A ready-made binder for a data member whose type juce::VariantConverter knows. A missing
    // property leaves the field at its default.
    template <typename Record, typename T> class MemberFunction final : public IFunction
    {
    public:
        MemberFunction (Record& owner, T Record::*member, const juce::Identifier& name,
                        T defaultValue)
            : m_owner (owner), m_member (member), m_name (name),
              m_default (std::move (defaultValue))
        {
        }

        void load (const juce::ValueTree& tree) override
        {
            if (tree.hasProperty (m_name))
                m_owner.*m_member = juce::VariantConverter<T>::fromVar (tree.getProperty (m_name));
        }
        void store (juce::ValueTree& tree) override
        {
            tree.setProperty (m_name, juce::VariantConverter<T>::toVar (m_owner.*m_member),
                              nullptr);
        }
        void reset() override { m_owner.*m_member = m_default; }
        void copyFrom (const ValueTreeConvertible* source) override
        {
            if (auto* other = dynamic_cast<const Record*> (source))
                m_owner.*m_member = other->*m_member;
        }
        juce::String asString() override
        {
            return m_name.toString() + " = " +
                   juce::VariantConverter<T>::toVar (m_owner.*m_member).toString();
        }

    private:
        Record& m_owner;
        T Record::*m_member;
        juce::Identifier m_name;
        T m_default;
    };

    //==============================================================================
    explicit ValueTreeConvertible (const juce::Identifier& type);
    virtual ~ValueTreeConvertible();

    const juce::Identifier& getType() const noexcept { return m_type; }

    DecodeResult fromValueTree (const juce::ValueTree& tree, DecodeOption& option);
    juce::ValueTree toValueTree (bool unused = true);
    void reset (bool alsoSubRecords);
    void copyFrom (const ValueTreeConvertible& source, bool unused = true);

    // Writes every field ("name = value", one per line, with the indent) and the sub-records.
    void dump (juce::OutputStream& out, const juce::String& indent = {}) const;

    int getNumSubRecords() const noexcept { return m_subRecords.size(); }
    ValueTreeConvertible* getSubRecord (int index) const noexcept { return m_subRecords[index]; }

    //==============================================================================
    virtual DecodeResult checkVersion (const juce::ValueTree& tree, DecodeOption& option) const;
    virtual bool shouldOmitConverting() const { return false; }
    virtual void loadNonAutoVariables (const juce::ValueTree& tree, const DecodeOption& option) {}
    virtual void storeNonAutoVariables (juce::ValueTree& tree) {}
    virtual void resetNonAutoVariables() {}
    virtual void copyNonAutoVariables (const ValueTreeConvertible& source) {}
    virtual void dumpNonAutoVariables (juce::OutputStream& out, const juce::String& indent) const {}
    virtual bool checkValidity() { return true; }

protected:
    // Declaration of the fields and sub-records, in order (the record owns both).
    void addFunction (IFunction* function);
    void addSubRecord (ValueTreeConvertible* subRecord);

    template <typename Record, typename T>
    void addMember (T Record::*member, const juce::Identifier& name, T defaultValue)
    {
        auto& self = static_cast<Record&> (*this);
        addFunction (new MemberFunction<Record, T> (self, member, name, std::move (defaultValue)));
        self.*member = defaultValue;
    }

private:
    juce::Identifier m_type;
    juce::ReferenceCountedArray<IFunction> m_functions;
    juce::OwnedArray<ValueTreeConvertible> m_subRecords;

    JUCE_DECLARE_NON_COPYABLE (ValueTreeConvertible)
};
} // namespace infra
