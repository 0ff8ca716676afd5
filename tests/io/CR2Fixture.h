#pragma once
// A small figure written by the tests themselves: a content folder with a Runtime tree, the
// geometry file (four polygon groups, two materials), the figure file and its compressed
// copy. The figure has a BODY actor, the actors hip, chest and head with morphs, a
// replacement actor lHand, a dial "Smile:Wide" over three actors, a dial "Frown" over one,
// and the materials skin (maps by :Runtime: path and by string table) and eyes. One delta
// line of HipMorph is no number and is passed over.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace cr2_fixture {

// Four quads, one per group, apart from each other; vertices 1-4 hip, 5-8 chest, 9-12
// head, 13-16 lHand.
inline const char* const FigureOBJ =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "v 0 2 0\nv 1 2 0\nv 1 3 0\nv 0 3 0\n"
    "v 0 4 0\nv 1 4 0\nv 1 5 0\nv 0 5 0\n"
    "v 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\n"
    "usemtl skin\ng hip\nf 1 2 3 4\ng chest\nf 5 6 7 8\n"
    "usemtl eyes\ng head\nf 9 10 11 12\ng lHand\nf 13 14 15 16\n";

// One actor morph block; dial empty: not driven by a BODY dial.
inline std::string CR2MorphBlock(const std::string& name, const std::string& dial, const char* factor,
                                 int numbDeltas, int indexes, const std::string& deltaLines)
{
    std::string text = "\t\ttargetGeom " + name + "\n\t\t\t{\n\t\t\tname " + name + "\n";
    if (!dial.empty())
        text += "\t\t\tvalueOpDeltaAdd\n\t\t\t\tFigure 1\n\t\t\t\tBODY:1\n\t\t\t\t" + dial + "\n\t\t\tdeltaAddDelta " +
                factor + "\n";
    text += "\t\t\tindexes " + std::to_string(indexes) + "\n\t\t\tnumbDeltas " + std::to_string(numbDeltas) +
            "\n\t\t\tdeltas\n\t\t\t\t{\n" + deltaLines + "\t\t\t\t}\n\t\t\t}\n";
    return text;
}

inline std::string CR2Actor(const std::string& name, const std::string& body)
{
    return "actor " + name + "\n\t{\n" + body + "\t}\n";
}

inline std::string FigureCR2(const std::string& figureResFile)
{
    std::string text = "{\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile " + figureResFile + "\n";
    text += CR2Actor("BODY:1", "\tstorageOffset 0 0 0\n");
    text += CR2Actor("hip:1", "\tstorageOffset 0 0 0\n");
    text += CR2Actor("chest:1", "");
    text += CR2Actor("head:1", "");
    text += CR2Actor("lHand:1", "\tgeomCustom\n\t\t{\n\t\tnumbVerts 0\n\t\t}\n");
    text += "figureResFile " + figureResFile + "\n";
    text += CR2Actor("BODY:1", "\tname BODY\n\tchannels\n\t\t{\n\t\tvalueParm Smile:Wide\n\t\t\t{\n\t\t\tname Smile\n"
                               "\t\t\t}\n\t\t}\n");
    text += CR2Actor("hip:1", "\tname GetStringRes(1024,1)\n\tchannels\n\t\t{\n" +
                                  CR2MorphBlock("HipMorph", "", "", 4, 2, "\t\t\t\td 0 0.1 0 0\n\t\t\t\td 1 nan 0 0\n\t\t\t\td 2 0.2 0 0\n") +
                                  CR2MorphBlock("Smile", "Smile:Wide", "1.0", 4, 1, "\t\t\t\td 1 0 0.5 0\n") +
                                  "\t\t}\n");
    text += CR2Actor("chest:1", "\tname chest\n\tchannels\n\t\t{\n" +
                                    CR2MorphBlock("Smile", "Smile:Wide", "2.0", 4, 1, "\t\t\t\td 3 0 0 0.25\n") +
                                    CR2MorphBlock("Bad", "", "", 10, 1, "\t\t\t\td 0 1 1 1\n") + "\t\t}\n");
    text += CR2Actor("head:1", "\tname head\n\tchannels\n\t\t{\n" +
                                   CR2MorphBlock("Smile", "Smile:Wide", "1.0", 4, 1, "\t\t\t\td 0 0.3 0 0\n") +
                                   CR2MorphBlock("Frown", "Frown", "1.0", 4, 1, "\t\t\t\td 2 0 -0.1 0\n") + "\t\t}\n");
    text += CR2Actor("lHand:1", "\tname lHand\n\tchannels\n\t\t{\n" +
                                    CR2MorphBlock("Grip", "", "", 4, 1, "\t\t\t\td 0 1 0 0\n") + "\t\t}\n");
    text += "figure\n\t{\n\tname Figure 1\n\troot hip\n"
            "\tmaterial skin\n\t\t{\n\t\tKdColor 0.5 0.25 0.125 1\n\t\ttextureMap \"GetStringRes(1029,5)\"\n"
            "\t\t0 0\n\t\tbumpMap \":Runtime:textures:fig:bump.jpg\"\n\t\tbumpStrength 0.75\n\t\ttMax 0.5\n\t\t}\n"
            "\tmaterial eyes:1\n\t\t{\n\t\tKdColor 1 0 0 1\n\t\ttextureMap NO_MAP\n\t\t}\n\t}\n}\n";
    return text;
}

struct CR2FixturePaths {
    std::string Content;  // the content folder, ends in '/'
    std::string Geometry; // Runtime/Geometries/fig/fig.obj
    std::string Figure;   // Runtime/Libraries/Character/fig.cr2
    std::string Compressed; // the same figure as fig.crz
};

inline void WriteFixtureFile(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline bool WriteGzipFile(const std::string& path, const std::string& text)
{
    gzFile file = gzopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = gzwrite(file, text.data(), unsigned(text.size())) == int(text.size());
    return gzclose(file) == Z_OK && written;
}

// Writes the figure below root (which ends in '/'); figureText replaces the figure's text.
inline CR2FixturePaths WriteCR2Fixture(const std::string& root, const std::string& figureText = std::string())
{
    CR2FixturePaths paths;
    paths.Content = root + "Content/";
    paths.Geometry = paths.Content + "Runtime/Geometries/fig/fig.obj";
    paths.Figure = paths.Content + "Runtime/Libraries/Character/fig.cr2";
    paths.Compressed = paths.Content + "Runtime/Libraries/Character/figz.crz";
    const std::string text = figureText.empty() ? FigureCR2(":Runtime:Geometries:fig:fig.obj") : figureText;
    WriteFixtureFile(paths.Geometry, FigureOBJ);
    WriteFixtureFile(paths.Figure, text);
    WriteGzipFile(paths.Compressed, text);
    return paths;
}

} // namespace cr2_fixture
