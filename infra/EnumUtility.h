// Names of an enumeration's enumerators from the text of its enumerator list, for messages that
// print an enumerator by name:
//
//     static const auto& names = infra::EnumUtility<eStatus>::refIdentifiers (
//         "kDoNothing, kPreStartDataSending, kStartDataSending, kDataSending");
//
// The name of an enumerator is the entry at the index equal to its value. The list is made once per
// enumeration type, from the text of the first call (later texts are ignored), under a lock, so any
// thread may call. Text without any name gives an assertion line and an empty list.
#pragma once

#include "infra/ZnqLog.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <string_view>

namespace infra
{
template <typename EnumType> class EnumUtility
{
public:
    static const juce::Array<juce::Identifier>& refIdentifiers (juce::StringRef enumeratorText)
    {
        static juce::Array<juce::Identifier> list;
        static std::mutex lock;

        const std::lock_guard<std::mutex> guard (lock);
        if (list.isEmpty())
            createIdentifierList (list, enumeratorText);
        return list;
    }

    // The enumerator's name, or its number as text when the list has no entry for it.
    static juce::String toName (EnumType value, juce::StringRef enumeratorText)
    {
        const auto& names = refIdentifiers (enumeratorText);
        const auto index = (int)value;
        if (juce::isPositiveAndBelow (index, names.size()))
            return names.getReference (index).toString();
        return juce::String (index);
    }

    // The type's name as the compiler spells it, for the assertion line.
    static juce::String typeName()
    {
        const std::string_view pretty = __PRETTY_FUNCTION__;
        const std::string_view key = "EnumType = ";
        const auto start = pretty.find (key);
        if (start == std::string_view::npos)
            return "EnumType";
        auto rest = pretty.substr (start + key.size());
        const auto end = rest.find_first_of ("];");
        return juce::String (rest.data(), end == std::string_view::npos ? rest.size() : end);
    }

private:
    static void createIdentifierList (juce::Array<juce::Identifier>& list,
                                      const juce::StringRef text)
    {
        auto tokens = juce::StringArray::fromTokens (juce::String (text), false);
        tokens.removeEmptyStrings (true); // runs of white space give empty tokens

        if (tokens.isEmpty())
        {
            const auto name = typeName();
            const auto signature =
                "static void infra::EnumUtility<" + name +
                ">::createIdentifierList(Array<Identifier> &, const StringRef) [EnumType = " +
                name + "]";
            ZnqLog::assertion (signature.toRawUTF8(), "0<sa.size()");
            return;
        }

        for (const auto& token : tokens)
        {
            const auto comma = token.lastIndexOfChar (',');
            auto name = comma >= 0 ? token.substring (0, comma) : token;
            name = name.removeCharacters (" \r\n\t");
            if (name.isNotEmpty())
                list.add (juce::Identifier (name));
        }
    }
};
} // namespace infra
