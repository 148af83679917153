// A typeface read with FreeType from one face of a font collection file (".ttc").
//
// The framework's own font list on this platform reads only single-face files (".ttf", ".otf"),
// so the faces of a collection, such as the Latin and Japanese sans-serif face with a real bold
// style that Debian ships as "NotoSansCJK-Regular.ttc" and "NotoSansCJK-Bold.ttc", are invisible
// to it. This typeface opens the face of the given family inside such a file and loads each
// glyph's outline when the glyph is first drawn; the file is read by FreeType as needed, not
// copied into memory.
//
// Message thread, like the framework's typefaces. A file that cannot be read, or that holds no
// face of the family, gives a null pointer.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

class CollectionTypeface : public juce::CustomTypeface
{
public:
    // The face of the family in the file, named with the family and the style given.
    static juce::Typeface::Ptr open (const juce::File& file, const juce::String& family,
                                     const juce::String& style);

    ~CollectionTypeface() override;

protected:
    bool loadGlyphIfPossible (juce::juce_wchar character) override;

private:
    struct Face;
    CollectionTypeface (std::unique_ptr<Face> face, const juce::String& family,
                        const juce::String& style);

    std::unique_ptr<Face> m_face;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CollectionTypeface)
};
