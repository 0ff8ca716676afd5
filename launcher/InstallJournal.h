#pragma once
// The journal of an installation, kept in the staging folder beside the files it moves in
// and the ones they replace (files/ and backup/). It is on the disk before the first change
// to the installation and says what the installation makes and moves, so that a launcher
// started after a stop (a kill, a power cut) can tell, from it and from where each file now
// is, whether to finish the installation or to put back what it replaced. What was replaced
// is removed only once the journal says the installation is done.
#include <string>
#include <vector>

struct InstallJournal {
    enum class State { Installing, Done };
    State Phase = State::Installing;
    // current.ini's text once the installation is in place ("1.3.0.2").
    std::string Version;
    // Folders the installation makes, parents first, relative to the installation's folder.
    std::vector<std::string> Folders;
    // What is moved in (the version folder first, then files), in order, relative alike,
    // and whether something stood in its place (it goes to backup/ first).
    struct Move {
        std::string Name;
        bool Replaces = false;
        bool operator==(const Move&) const = default;
    };
    std::vector<Move> Moves;

    std::string Text() const;
    // False, with why, when the text is no journal this launcher wrote: a name that leads
    // out of the installation, an unknown line, a missing version.
    bool Parse(const std::string& text, std::string& why);
};

// A name inside the installation: relative, with no empty, "." or ".." component, no
// backslash and no control character.
bool IsInstallationName(const std::string& name);
