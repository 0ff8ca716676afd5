/*
 * Builds a synthetic figure text in memory in four stretches: a header naming the geometry file, a
 * list tying actors to geometry, the same actors again with their channels, and a closing block
 * with hierarchy and material. One generator with a fixed seed supplies the deltas, so the same
 * build makes the same text each run.
 */
#pragma once
// A generated figure file of about 50 MB: several actors, each with its channels and
// actor morphs (400 in all, a few thousand deltas each), and 40 dials in the body actor
// that drive morphs over several actors, laid out as real figure files are.
#include <cstdint>
#include <cstdio>
#include <string>

inline std::string MakeCR2FigureText(int32_t morphs = 400, int32_t deltasPerMorph = 3000, int32_t dials = 40)
{
    const char* const actors[] = {"BODY:1", "hip:1", "abdomen:1", "chest:1", "neck:1", "head:1",
                                  "lShldr:1", "rShldr:1", "lThigh:1", "rThigh:1"};
    constexpr int32_t actorCount = int32_t(sizeof actors / sizeof *actors);
    std::string out;
    // A delta line takes about 40 characters, so the defaults reserve 48,000,000 bytes plus 1 MiB
    // for the rest, sparing repeated moves of a large string.
    out.reserve(size_t(morphs) * size_t(deltasPerMorph) * 40 + (1 << 20));
    char line[256];
    out += "{\n\nversion\n\t{\n\tnumber 4.01\n\t}\nfigureResFile :Runtime:Geometries:Bench:figure.obj\n";
    for (int32_t a = 0; a < actorCount; ++a)
        out += std::string("actor ") + actors[a] + "\n\t{\n\tstorageOffset 0 0.3487 0\n\tgeomHandlerGeom 13 " +
               actors[a] + "\n\t}\n";
    uint32_t seed = 12345;
    auto next = [&seed]() {
        // Relies on unsigned wrap modulo 2^32; the shift drops the low bits, which repeat soonest.
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int32_t a = 0; a < actorCount; ++a) {
        std::snprintf(line, sizeof line, "actor %s\n\t{\n\tname GetStringRes(1024,%d)\n\ton\n\tbend 1\n", actors[a],
                      a + 1);
        out += line;
        out += "\tchannels\n\t\t{\n";
        if (a == 0)
            for (int32_t d = 0; d < dials; ++d) {
                std::snprintf(line, sizeof line,
                              "\t\tvalueParm Dial%d\n\t\t\t{\n\t\t\tname Dial%d\n\t\t\tinitValue 0\n\t\t\thidden 0\n"
                              "\t\t\tk 0 0\n\t\t\t}\n",
                              d, d);
                out += line;
            }
        // Morphs are dealt round the ten actors: by default actor 3 gets 3, 13 and so on to 393.
        for (int32_t m = a; m < morphs; m += actorCount) {
            // Morph43 names Dial3 (43 % 40), so dials must be above zero when there are morphs.
            std::snprintf(line, sizeof line,
                          "\t\ttargetGeom Morph%d\n\t\t\t{\n\t\t\tname Morph%d\n\t\t\tinitValue 0\n\t\t\tk 0 0\n"
                          "\t\t\tvalueOpDeltaAdd\n\t\t\t\tFigure 1\n\t\t\t\tBODY:1\n\t\t\t\tDial%d\n"
                          "\t\t\tstrength 1\n\t\t\tdeltaAddDelta 1.000000\n\t\t\tindexes %d\n\t\t\tnumbDeltas 9000\n"
                          "\t\t\tdeltas\n\t\t\t\t{\n",
                          m, m, m % dials, deltasPerMorph);
            out += line;
            for (int32_t d = 0; d < deltasPerMorph; ++d) {
                // The vertex number is 0 to 8999 and may repeat within a morph. Offsets run from
                // -0.01 to 0.01: a draw of 1500 gives 0.005000. Casting before subtracting keeps
                // draws below 1000 from wrapping.
                std::snprintf(line, sizeof line, "\t\t\t\td %u %.6f %.6f %.6f\n", next() % 9000u,
                              (int32_t(next() % 2001u) - 1000) * 1e-5, (int32_t(next() % 2001u) - 1000) * 1e-5,
                              (int32_t(next() % 2001u) - 1000) * 1e-5);
                out += line;
            }
            out += "\t\t\t\t}\n\t\t\t}\n";
        }
        out += "\t\tzrot zrot\n\t\t\t{\n\t\t\tname GetStringRes(1028,11)\n\t\t\tinitValue 0\n\t\t\tk 0 0\n\t\t\t}\n";
        out += "\t\t}\n\t}\n";
    }
    out += "figure\n\t{\n\troot BODY:1\n";
    for (int32_t a = 1; a < actorCount; ++a) out += std::string("\taddChild ") + actors[a] + "\n\t\tBODY:1\n";
    out += "\tmaterial skin\n\t\t{\n\t\tKdColor 1 1 1 1\n\t\ttextureMap :Runtime:Textures:Bench:skin.jpg\n\t\t}\n";
    out += "\t}\n}\n";
    return out;
}
