// Build-time generator: turns one statement catalog (.sql) and the schema
// script into the C++ source of a built-in catalog block.
//
//   sql_catalog <catalog.sql> <R|W> <schema.sql> <out.cpp> <symbol> [<names.hpp>]
//
// The catalog file holds statements, each under a marker line "-- R<index>" or
// "-- W<index>" (the letter fixed per catalog), optionally followed by a space
// and a short description; a statement runs to the next marker. Indexes start
// at 0 and follow each other without a gap. Lines before the first marker may
// only be blank or comments. A statement's parameter count (highest $pN + 1)
// and its row-id flag (1 for an INSERT) are taken from its text. Any breach of
// these rules fails the build with a message naming the line.
//
// A statement may name a bound of host/api/catalog_bounds.hpp in braces
// ("{kSealedHalfCharsMax}"); its decimal value is written in that place
// before anything else is taken from the text. A name that is no bound, or
// a brace without its partner, fails the build.
//
// Block layout: one 16-byte entry per statement (u32 text offset, u32
// parameter count, u32 row-id flag, u32 text length, little-endian), the
// NUL-terminated texts, the parameter-name table in 8-byte slots ("$p0", ...)
// starting at a multiple of 8, then the NUL-terminated schema script.
//
// With a sixth argument it also writes the header of statement names: one
// constant per statement in namespace vh::stmt, named after its marker, for
// example "-- R66 account states" gives stmt::R66_account_states, with its
// index, its parameter count and, for a read, the number of columns of its
// rows. Every marker must then carry a description. A read's column count is
// taken from its select list; a list the generator cannot count (a "*", or
// no SELECT first) fails the build.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/api/catalog_bounds.hpp"
#include "tool_files.hpp"

namespace {

constexpr unsigned kMaxParameters = 64;

struct Statement {
  unsigned line = 0;  // the marker's line number
  std::string description;
  std::string text;
  uint32_t parameters = 0;
  uint32_t row_id = 0;
};

using vh::tools::fail;
using vh::tools::read_file;

bool blank(const std::string& line) {
  for (char c : line)
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  return true;
}

// A line that looks like a marker: "--", optional spaces, letters, digits.
bool marker_like(const std::string& line) {
  if (line.compare(0, 2, "--") != 0) return false;
  size_t i = 2;
  while (i < line.size() && line[i] == ' ') ++i;
  size_t letters = i;
  while (i < line.size() && std::isalpha(static_cast<unsigned char>(line[i]))) ++i;
  return i > letters && i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
}

// "-- <letter><index>" then the end of the line or a space and a description.
bool parse_marker(const std::string& line, char letter, unsigned long& index, std::string& description) {
  if (line.size() < 5 || line.compare(0, 3, "-- ") != 0 || line[3] != letter) return false;
  size_t i = 4, digits = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  if (i == digits || i - digits > 6) return false;
  if (line[digits] == '0' && i - digits > 1) return false;
  if (i < line.size() && line[i] != ' ') return false;
  index = std::stoul(line.substr(digits, i - digits));
  description = i < line.size() ? line.substr(i + 1) : "";
  return true;
}

// Writes each bound named in braces as its value.
void write_bounds(const std::string& file, Statement& s) {
  const std::string& t = s.text;
  std::string out;
  size_t at = 0;
  for (size_t open = t.find('{'); open != std::string::npos; open = t.find('{', at)) {
    const size_t close = t.find('}', open);
    if (close == std::string::npos) fail(file, s.line, "a \"{\" without its \"}\"");
    const std::string name = t.substr(open + 1, close - open - 1);
    const vh::CatalogBound* bound = nullptr;
    for (const vh::CatalogBound& b : vh::kCatalogBounds)
      if (b.name == name) bound = &b;
    if (bound == nullptr) fail(file, s.line, "no bound named \"" + name + "\"");
    out += t.substr(at, open - at) + std::to_string(bound->value);
    at = close + 1;
  }
  out += t.substr(at);
  if (out.find('}') != std::string::npos) fail(file, s.line, "a \"}\" without its \"{\"");
  s.text = out;
}

// Parameters must be exactly $p0 .. $p(n-1), each used at least once.
void derive(const std::string& file, Statement& s) {
  std::set<unsigned long> used;
  const std::string& t = s.text;
  for (size_t at = t.find("$p"); at != std::string::npos; at = t.find("$p", at + 2)) {
    size_t i = at + 2, digits = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i;
    if (i == digits) fail(file, s.line, "\"$p\" without a number");
    if (t[digits] == '0' && i - digits > 1) fail(file, s.line, "parameter with a leading zero");
    if (i - digits > 3) fail(file, s.line, "parameter number too large");
    used.insert(std::stoul(t.substr(digits, i - digits)));
  }
  if (!used.empty()) {
    unsigned long highest = *used.rbegin();
    if (highest + 1 > kMaxParameters) fail(file, s.line, "more than 64 parameters");
    if (used.size() != highest + 1) fail(file, s.line, "parameters are not $p0 to $pN without a gap");
    s.parameters = static_cast<uint32_t>(highest + 1);
  }
  // The row-id flag: the statement's first keyword (after comment lines) is
  // INSERT or REPLACE, or it is WITH and an INSERT follows the common table expressions.
  std::string upper;
  for (char ch : t) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  size_t i = 0;
  for (;;) {
    while (i < upper.size() && std::isspace(static_cast<unsigned char>(upper[i]))) ++i;
    if (upper.compare(i, 2, "--") != 0) break;
    i = upper.find('\n', i);
    if (i == std::string::npos) i = upper.size();
  }
  std::string word;
  while (i < upper.size() && std::isalpha(static_cast<unsigned char>(upper[i]))) word += upper[i++];
  bool inserts = word == "INSERT" || word == "REPLACE";
  if (word == "WITH") {
    for (size_t at = upper.find("INSERT", i); at != std::string::npos && !inserts; at = upper.find("INSERT", at + 6)) {
      bool before = at == 0 || !std::isalnum(static_cast<unsigned char>(upper[at - 1]));
      bool after = at + 6 >= upper.size() || !std::isalnum(static_cast<unsigned char>(upper[at + 6]));
      inserts = before && after;
    }
  }
  s.row_id = inserts ? 1 : 0;
}

std::vector<Statement> parse(const std::string& file, const std::string& content, char letter) {
  std::vector<Statement> out;
  std::vector<std::string> body;
  auto close_statement = [&] {
    if (out.empty()) return;
    while (!body.empty() && blank(body.back())) body.pop_back();
    size_t first = 0;
    while (first < body.size() && blank(body[first])) ++first;
    if (first == body.size()) fail(file, out.back().line, "statement without text");
    std::string text;
    for (size_t k = first; k < body.size(); ++k) {
      if (k > first) text += '\n';
      text += body[k];
    }
    if (text.find('\0') != std::string::npos) fail(file, out.back().line, "NUL byte in a statement");
    out.back().text = text;
    write_bounds(file, out.back());
    derive(file, out.back());
    body.clear();
  };
  std::istringstream lines(content);
  std::string line;
  unsigned number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (marker_like(line)) {
      unsigned long index = 0;
      std::string description;
      if (!parse_marker(line, letter, index, description))
        fail(file, number, std::string("malformed marker, expected \"-- ") + letter + "<index>\"");
      if (index != out.size())
        fail(file, number, "marker index " + std::to_string(index) + ", expected " + std::to_string(out.size()));
      close_statement();
      out.push_back(Statement{number, description, {}, 0, 0});
      continue;
    }
    if (out.empty()) {
      if (!blank(line) && line.compare(0, 2, "--") != 0) fail(file, number, "text before the first marker");
      continue;
    }
    body.push_back(line);
  }
  close_statement();
  if (out.empty()) fail(file, number, "no statement");
  return out;
}

void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}


// The constant's name: the marker, "_", and the description in lower case
// with apostrophes dropped and every other run of non-alphanumerics as "_".
std::string name_of(const std::string& file, const Statement& s, char letter, size_t index) {
  std::string words;
  bool gap = false;
  for (char c : s.description) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\'') continue;
    if (std::isalnum(u)) {
      if (gap && !words.empty()) words += '_';
      words += static_cast<char>(std::tolower(u));
      gap = false;
    } else {
      gap = true;
    }
  }
  if (words.empty()) fail(file, s.line, "a marker without a description gives its statement no name");
  std::ostringstream name;
  name << letter << index << '_' << words;
  return name.str();
}

// The upper-case word that starts at `at`, if it stands alone there.
std::string word_at(const std::string& upper, size_t at) {
  if (at > 0 && (std::isalnum(static_cast<unsigned char>(upper[at - 1])) || upper[at - 1] == '_')) return "";
  size_t end = at;
  while (end < upper.size() && (std::isalnum(static_cast<unsigned char>(upper[end])) || upper[end] == '_')) ++end;
  return upper.substr(at, end - at);
}

// The number of columns a SELECT answers: the commas at nesting depth 0 of
// its select list, plus one. The list runs from the first keyword, which must
// be SELECT, to the first FROM, WHERE, GROUP, ORDER, LIMIT or UNION at depth
// 0, or to the end. Texts, quoted names and comments are skipped.
uint32_t count_columns(const std::string& file, const Statement& s) {
  std::string upper;
  for (char ch : s.text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  size_t i = 0, depth = 0;
  bool in_list = false;
  uint32_t commas = 0;
  while (i < upper.size()) {
    char c = upper[i];
    if (c == '\'' || c == '"') {
      size_t close = upper.find(c, i + 1);
      if (close == std::string::npos) fail(file, s.line, "a quote without its end");
      i = close + 1;
      continue;
    }
    if (upper.compare(i, 2, "--") == 0) {
      i = upper.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (upper.compare(i, 2, "/*") == 0) {
      i = upper.find("*/", i + 2);
      if (i == std::string::npos) fail(file, s.line, "a comment without its end");
      i += 2;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') {
      if (depth == 0) fail(file, s.line, "a \")\" without its \"(\"");
      --depth;
    }
    if (depth == 0 && std::isalpha(static_cast<unsigned char>(c))) {
      const std::string word = word_at(upper, i);
      if (!in_list) {
        if (word != "SELECT") fail(file, s.line, "a read that does not start with SELECT: its columns cannot be counted");
        in_list = true;
      } else if (word == "FROM" || word == "WHERE" || word == "GROUP" || word == "ORDER" || word == "LIMIT" ||
                 word == "UNION") {
        break;
      }
      i += word.empty() ? 1 : word.size();
      continue;
    }
    if (depth == 0 && in_list && c == ',') ++commas;
    if (depth == 0 && in_list && c == '*') fail(file, s.line, "a \"*\" in the select list: its columns cannot be counted");
    ++i;
  }
  if (!in_list) fail(file, s.line, "a read that does not start with SELECT: its columns cannot be counted");
  return commas + 1;
}

// The header of statement names for the catalog.
std::string names_header(const std::string& file, const std::vector<Statement>& statements, char letter) {
  const bool reads = letter == 'R';
  const char* type = reads ? "ReadStatement" : "WriteStatement";
  std::ostringstream o;
  o << "// Generated at build time from " << file << "; do not edit.\n"
    << "#pragma once\n\n#include \"host/api/statement.hpp\"\n\nnamespace vh::stmt {\n\n";
  std::vector<std::string> names;
  for (size_t k = 0; k < statements.size(); ++k) {
    const Statement& s = statements[k];
    names.push_back(name_of(file, s, letter, k));
    o << "// " << s.description << "\n"
      << "inline constexpr " << type << " " << names.back() << "{" << k << ", " << s.parameters;
    if (reads) o << ", " << count_columns(file, s);
    o << "};\n";
  }
  o << "\n// Every statement of the catalog, by index.\n"
    << "inline constexpr " << type << " k" << (reads ? "Read" : "Write") << "Statements[] = {\n";
  for (const std::string& n : names) o << "    " << n << ",\n";
  o << "};\n\n}  // namespace vh::stmt\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc != 6 && argc != 7) || (argv[2][0] != 'R' && argv[2][0] != 'W') || argv[2][1] != '\0') {
    std::cerr << "usage: sql_catalog <catalog.sql> <R|W> <schema.sql> <out.cpp> <symbol> [<names.hpp>]\n";
    return 2;
  }
  const std::string file = argv[1];
  std::string content, schema;
  if (!read_file(file, content)) fail(file, 0, "cannot read");
  if (!read_file(argv[3], schema)) fail(argv[3], 0, "cannot read");
  if (schema.find('\0') != std::string::npos) fail(argv[3], 0, "NUL byte in the schema script");
  std::vector<Statement> statements = parse(file, content, argv[2][0]);
  // The names first: a statement that cannot be named fails before anything is written.
  const std::string names_text = argc == 7 ? names_header(file, statements, argv[2][0]) : "";

  std::vector<uint8_t> block(16 * statements.size(), 0);
  uint32_t slots = 0;
  for (size_t k = 0; k < statements.size(); ++k) {
    const Statement& s = statements[k];
    put_u32(block, 16 * k, static_cast<uint32_t>(block.size()));
    put_u32(block, 16 * k + 4, s.parameters);
    put_u32(block, 16 * k + 8, s.row_id);
    put_u32(block, 16 * k + 12, static_cast<uint32_t>(s.text.size()));
    block.insert(block.end(), s.text.begin(), s.text.end());
    block.push_back(0);
    if (s.parameters > slots) slots = s.parameters;
  }
  while (block.size() % 8 != 0) block.push_back(0);
  const size_t names = block.size();
  for (uint32_t i = 0; i < slots; ++i) {
    std::string name = "$p" + std::to_string(i);
    name.resize(8, '\0');
    block.insert(block.end(), name.begin(), name.end());
  }
  const size_t schema_at = block.size();
  block.insert(block.end(), schema.begin(), schema.end());
  block.push_back(0);
  if (block.size() > 0x7FFF'FFFF) fail(file, 0, "catalog too large");

  std::ostringstream o;
  o << "// Generated at build time from " << file << "; do not edit.\n"
    << "#include \"host/db/catalog.hpp\"\n\nnamespace vh::host::db {\nnamespace {\n"
    << "alignas(8) const uint8_t kBlock[] = {";
  for (size_t i = 0; i < block.size(); ++i) {
    if (i % 16 == 0) o << "\n   ";
    o << " " << static_cast<unsigned>(block[i]) << ",";
  }
  o << "\n};\n}  // namespace\n\n"
    << "extern const CatalogBlock " << argv[5] << ";\n"
    << "const CatalogBlock " << argv[5] << "{kBlock, " << block.size() << ", " << statements.size() << ", "
    << names << ", " << slots << ", " << schema_at << "};\n\n}  // namespace vh::host::db\n";
  if (vh::tools::write_if_changed(argv[4], o.str()) != 0) return 1;
  return argc == 7 ? vh::tools::write_if_changed(argv[6], names_text) : 0;
}
