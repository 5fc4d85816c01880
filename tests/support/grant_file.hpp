// The grant file in the black-box tests: a copy of the real program needs the
// grant file it was built with beside it, and its console starts with the
// grant report before anything else.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace vh::test {

inline constexpr const char kGrantFileName[] = "Varnholt.grants.json";
inline constexpr const char kGrantsPassedLine[] =
    "The grant file matches the one this program was built with; its entries are handed on.\n";

// The built program, as the test run names it.
inline std::filesystem::path built_program() {
  const char* program = std::getenv("VARNHOLT_PROGRAM");
  return program ? program : "varnholt";
}

// The grant file the build placed beside the program.
inline std::string shipped_grant_file() {
  std::ifstream in(built_program().parent_path() / kGrantFileName, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Copies it beside a copy of the program in folder.
inline void copy_grant_file_to(const std::filesystem::path& folder) {
  std::filesystem::copy_file(built_program().parent_path() / kGrantFileName,
                             folder / kGrantFileName);
}

// What the program prints first with the shipped grant file: the line that
// says it matched, then "grant: " and each text of its list (the shipped file
// uses no escapes inside its texts).
inline std::string shipped_grant_report() {
  const std::string grants = shipped_grant_file();
  std::string report = kGrantsPassedLine;
  const std::string::size_type open = grants.find('[');
  if (open == std::string::npos) return report;
  const std::string list = grants.substr(open);
  const std::regex text("\"([^\"\\\\]*)\"");
  for (auto it = std::sregex_iterator(list.begin(), list.end(), text); it != std::sregex_iterator();
       ++it)
    report += "grant: " + (*it)[1].str() + "\n";
  return report;
}

// The number of console lines the shipped grant report takes.
inline int shipped_grant_report_lines() {
  int lines = 0;
  for (char c : shipped_grant_report()) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace vh::test
