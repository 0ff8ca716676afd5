#pragma once
// Texts of any length formatted printf-style, the separators of paths, and the log file that
// sees every log line and box when $VP_LOG_FILE is set.
#include <string>

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Every backslash a slash: the native form of a folder named on the command line.
std::string ToForwardSlashes(std::string text);
// Trailing blanks, tabs and line ends off.
std::string TrimEnd(std::string text);
void WriteLauncherLog(const char* mark, const std::string& text);
