#include "library/DirectorySetting.h"

#include "infra/ZnqLog.h"

DirectorySetting::DirectorySetting() : infra::ValueTreeConvertible (messageTypeId())
{
    // The binder of the one field.
    class Function final : public infra::ValueTreeConvertible::IFunction
    {
    public:
        explicit Function (DirectorySetting& owner) : m_owner (owner) {}

        void load (const juce::ValueTree& tree) override
        {
            // A missing property leaves the field at its present value; load() does not reset it
            // first.
            if (!tree.hasProperty (dataDirectory_ID()))
                return;

            const auto& src = tree.getProperty (dataDirectory_ID());
            if (!src.isString())
            {
                infra::ZnqLog::assertion (
                    "static void infra::VarUtility::fromVar(String &, const var &)",
                    "src.isString()");
                return; // the default stays
            }
            m_owner.dataDirectory = src.toString();
        }

        void store (juce::ValueTree& tree) override
        {
            tree.setProperty (dataDirectory_ID(), m_owner.dataDirectory, nullptr);
        }

        void reset() override { m_owner.dataDirectory = defaultDataDirectory(); }

        void copyFrom (const infra::ValueTreeConvertible* source) override
        {
            // The cast gives null for a null source or a record of another type, and then nothing
            // is copied.
            if (auto* other = dynamic_cast<const DirectorySetting*> (source))
                m_owner.dataDirectory = other->dataDirectory;
        }

        juce::String asString() override { return "dataDirectory = " + m_owner.dataDirectory; }

    private:
        // Refers to the record that registered the binder, so the record must outlive it. Records
        // cannot be copied, which keeps a binder from serving the wrong one.
        DirectorySetting& m_owner;
    };

    addFunction (new Function (*this));
    dataDirectory = defaultDataDirectory();
}

DirectorySetting::DirectorySetting (const DirectorySetting& other) : DirectorySetting()
{
    copyFrom (other, true);
}

DirectorySetting& DirectorySetting::operator= (const DirectorySetting& other)
{
    if (this != &other)
        copyFrom (other, true);
    return *this;
}

DirectorySetting::~DirectorySetting() = default;

const juce::Identifier& DirectorySetting::messageTypeId()
{
    static const juce::Identifier id ("DirectorySetting");
    return id;
}

const juce::Identifier& DirectorySetting::dataDirectory_ID()
{
    static const juce::Identifier id ("dataDirectory");
    return id;
}

const juce::String& DirectorySetting::defaultDataDirectory()
{
    // Backslashes are separators only on Windows; on other systems they are ordinary characters
    // of a folder name and stay as they are.
    static const juce::String path = []
    {
        auto p = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                     .getChildFile ("VESKAR")
                     .getChildFile ("Morlaine")
                     .getFullPathName();
#if JUCE_WINDOWS
        // For example, C:\Users\me\VESKAR\Morlaine becomes C:/Users/me/VESKAR/Morlaine.
        p = p.replaceCharacter ('\\', '/');
#endif
        return p;
    }();
    return path;
}
