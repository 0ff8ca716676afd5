/*
 * Turns the program's growing log text into blocks of controls that a test can wait for, look up
 * and click. Nothing is cached: each query reads and parses the whole log again, so a polling wait
 * sees what was written since its last pass. A test takes the block count before an action and
 * passes it as the lower bound, which keeps a wait from accepting an older block.
 */
#include "LocatedControls.h"

#include "DisplayHelpers.h"

#include <sstream>

namespace e2e {

namespace {

// "control: page\tkind\tlabel\tx y w h\tstate\tvalue"
bool ParseControl(const std::string& line, Control& c)
{
    std::vector<std::string> fields;
    // The text after the last tab is a field too, even when empty: five tabs give six fields, so a
    // control without a value still parses.
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (fields.size() != 6) return false;
    c.Page = fields[0], c.Kind = fields[1], c.Label = fields[2], c.State = fields[4], c.Value = fields[5];
    std::istringstream rect(fields[3]);
    return bool(rect >> c.X >> c.Y >> c.Width >> c.Height);
}

} // namespace

std::vector<ControlLog::Block> ControlLog::Read() const
{
    std::vector<Block> blocks;
    std::istringstream text(ReadFile(Path));
    Block open;
    bool inside = false;
    // The plural s keeps the marks apart: "controls: at " does not start with "control: ".
    const std::string begin = Kind + "s: begin", end = Kind + "s: end", at = Kind + "s: at ", mark = Kind + ": ";
    for (std::string line; std::getline(text, line);) {
        if (line == begin) {
            // A begin before the previous end drops the unfinished block; one still lacking its
            // end is not returned.
            open = Block();
            inside = true;
        } else if (line == end) {
            if (inside) blocks.push_back(open);
            inside = false;
        } else if (inside && line.rfind(at, 0) == 0) {
            std::istringstream place(line.substr(at.size()));
            if (!(place >> open.X >> open.Y)) open.X = open.Y = -1;
        } else if (inside && line.rfind(mark, 0) == 0) {
            Control c;
            if (ParseControl(line.substr(mark.size()), c)) open.Controls.push_back(std::move(c));
        }
    }
    return blocks;
}

size_t ControlLog::Blocks() const
{
    return Read().size();
}

std::vector<Control> ControlLog::Newest() const
{
    std::vector<Block> blocks = Read();
    return blocks.empty() ? std::vector<Control>() : blocks.back().Controls;
}

bool ControlLog::WaitForBlockAt(int x, int y, std::chrono::milliseconds timeout, size_t after) const
{
    return WaitUntil(timeout, [&] {
        const std::vector<Block> blocks = Read();
        // The size test comes first: more than after blocks means at least one, so back() is
        // valid.
        return blocks.size() > after && blocks.back().X == x && blocks.back().Y == y;
    });
}

WindowInfo WaitForPlacedMenu(Display& x, const ControlLog& log, pid_t pid, size_t after,
                             std::chrono::milliseconds timeout)
{
    WindowInfo menu = WaitForPlaced(x, "velvoraPrism Menu", pid, timeout);
    if (menu.Viewable && !log.WaitForBlockAt(menu.X, menu.Y, timeout, after)) menu.Viewable = false;
    return menu;
}

bool ControlLog::WaitFor(const std::string& page, const std::string& label, Control& out,
                         std::chrono::milliseconds timeout, size_t after, const std::string& kind,
                         const std::function<bool(const Control&)>& also) const
{
    return WaitUntil(timeout, [&] {
        const std::vector<Block> blocks = Read();
        if (blocks.size() <= after) return false;
        const Control* found = FindControl(blocks.back().Controls, page, label, kind);
        if (!found || (also && !also(*found))) return false;
        // Copied, since found points into blocks, which goes when this pass returns.
        out = *found;
        return true;
    });
}

const Control* FindControl(const std::vector<Control>& controls, const std::string& page, const std::string& label,
                           const std::string& kind)
{
    // The first match wins, and the pointer lives only as long as the caller's list.
    for (const Control& c : controls)
        if ((page.empty() || c.Page == page) && c.Label == label && (kind.empty() || c.Kind == kind)) return &c;
    return nullptr;
}

bool ClickAt(int x, int y)
{
    // The click waits for the pointer's arrival and is not sent when the move fails.
    return Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)}) && Xdo({"click", "1"});
}

bool ClickControl(const Control& control)
{
    return ClickAt(control.CentreX(), control.CentreY());
}

} // namespace e2e
