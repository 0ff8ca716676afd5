/*
 * Turns the tab-separated control lines of a log into structs and finds one by page and label.
 * LastLoggedBlock scans the text once and passes marked lines inside a block, without their mark,
 * to ParseLine; FindLogged then searches that result.
 */
#include "ShellLog.h"

#include <sstream>

namespace first_hour {

namespace {

bool ParseLine(const std::string& line, LoggedControl& out)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    // getline yields no field after a trailing tab, so a line with an empty value gives five
    // fields and still parses.
    if (fields.size() < 5) return false;
    out.Page = fields[0], out.Kind = fields[1], out.Label = fields[2], out.State = fields[4];
    out.Value = fields.size() > 5 ? fields[5] : "";
    std::istringstream rect(fields[3]);
    // False unless four integers can be read: "10 20 300" fails, and the caller drops the line.
    return bool(rect >> out.X >> out.Y >> out.Width >> out.Height);
}

} // namespace

std::vector<LoggedControl> LastLoggedBlock(const std::string& log, const std::string& kind)
{
    const std::string begin = kind + "s: begin", end = kind + "s: end", mark = kind + ": ";
    std::vector<LoggedControl> last, current;
    bool inside = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line == begin) {
            inside = true;
            current.clear();
        } else if (line == end && inside) {
            inside = false;
            // Copied only at the end line, so a block still being written leaves the previous
            // complete one as the result.
            last = current;
        } else if (inside && line.rfind(mark, 0) == 0) {
            LoggedControl c;
            if (ParseLine(line.substr(mark.size()), c)) current.push_back(c);
        }
    }
    return last;
}

// The pointer refers into block, so it is valid only while that vector lives unchanged.
const LoggedControl* FindLogged(const std::vector<LoggedControl>& block, const std::string& page,
                                const std::string& label)
{
    for (const LoggedControl& c : block)
        if ((page.empty() || c.Page == page) && c.Label == label) return &c;
    return nullptr;
}

} // namespace first_hour
