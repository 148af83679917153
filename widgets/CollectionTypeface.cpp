#include "widgets/CollectionTypeface.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

//==============================================================================
// One FreeType library with one face; both end with the object.
struct CollectionTypeface::Face
{
    ~Face()
    {
        if (face != nullptr)
            FT_Done_Face (face);
        if (library != nullptr)
            FT_Done_FreeType (library);
    }

    // Opens the first face of the family in the file; false when there is none.
    bool open (const juce::File& file, const juce::String& family)
    {
        if (FT_Init_FreeType (&library) != 0)
        {
            library = nullptr;
            return false;
        }

        const auto path = file.getFullPathName();
        FT_Long numFaces = 1;

        for (FT_Long index = 0; index < numFaces; ++index)
        {
            FT_Face candidate = nullptr;
            if (FT_New_Face (library, path.toRawUTF8(), index, &candidate) != 0)
                return false;

            numFaces = candidate->num_faces;

            if (candidate->family_name != nullptr && family == candidate->family_name &&
                FT_IS_SCALABLE (candidate))
            {
                face = candidate;
                FT_Select_Charmap (face, FT_ENCODING_UNICODE);
                return true;
            }

            FT_Done_Face (candidate);
        }

        return false;
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

namespace
{
// FreeType's outline walk, drawn into a path in the framework's units: the font's height
// (ascender to descender) is 1, and y grows downwards.
struct OutlineSink
{
    juce::Path& path;
    float scale;
    bool open = false;

    juce::Point<float> at (const FT_Vector* v) const
    {
        return {(float)v->x * scale, -(float)v->y * scale};
    }

    static OutlineSink& of (void* user) { return *static_cast<OutlineSink*> (user); }

    static int moveTo (const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        if (s.open)
            s.path.closeSubPath();
        s.path.startNewSubPath (s.at (to));
        s.open = true;
        return 0;
    }

    static int lineTo (const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        s.path.lineTo (s.at (to));
        return 0;
    }

    static int conicTo (const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        s.path.quadraticTo (s.at (control), s.at (to));
        return 0;
    }

    static int cubicTo (const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto& s = of (user);
        s.path.cubicTo (s.at (c1), s.at (c2), s.at (to));
        return 0;
    }
};

float unitScale (FT_Face face)
{
    const auto height = (float)(face->ascender - face->descender);
    return height > 0.0f ? 1.0f / height : 0.0f;
}
} // namespace

//==============================================================================
juce::Typeface::Ptr CollectionTypeface::open (const juce::File& file, const juce::String& family,
                                              const juce::String& style)
{
    auto face = std::make_unique<Face>();

    if (!file.existsAsFile() || !face->open (file, family) || unitScale (face->face) <= 0.0f)
        return nullptr;

    return juce::Typeface::Ptr (new CollectionTypeface (std::move (face), family, style));
}

CollectionTypeface::CollectionTypeface (std::unique_ptr<Face> face, const juce::String& family,
                                        const juce::String& style)
    : m_face (std::move (face))
{
    auto* f = m_face->face;
    setCharacteristics (family, style, (float)f->ascender * unitScale (f), L' ');
}

CollectionTypeface::~CollectionTypeface() = default;

bool CollectionTypeface::loadGlyphIfPossible (juce::juce_wchar character)
{
    auto* face = m_face->face;
    const auto glyph = FT_Get_Char_Index (face, (FT_ULong)character);

    if (glyph == 0 ||
        FT_Load_Glyph (face, glyph,
                       FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;

    const float scale = unitScale (face);
    juce::Path path;
    OutlineSink sink{path, scale};
    FT_Outline_Funcs funcs{};
    funcs.move_to = &OutlineSink::moveTo;
    funcs.line_to = &OutlineSink::lineTo;
    funcs.conic_to = &OutlineSink::conicTo;
    funcs.cubic_to = &OutlineSink::cubicTo;

    if (FT_Outline_Decompose (&face->glyph->outline, &funcs, &sink) != 0)
        return false;

    if (sink.open)
        path.closeSubPath();

    addGlyph (character, path, (float)face->glyph->metrics.horiAdvance * scale);
    return true;
}
