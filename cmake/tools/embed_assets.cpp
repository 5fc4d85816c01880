// Build-time generator: turns the page assets (stylesheets and the page
// script) into a header of constexpr texts.
//
//   embed_assets <out.hpp> <namespace> (<symbol> <css|script> <file>)...
//
// Each text is written inline into every page inside its own element, so a
// text that could end that element early fails the build: a stylesheet may not
// hold a "<" byte at all, and a script may not hold "</script" in any letter
// case. The message names the file and the line.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "tool_files.hpp"

namespace {

struct Asset {
  std::string symbol;
  std::string kind;
  std::string file;
  std::string text;
};

using vh::tools::fail;
using vh::tools::read_file;

size_t line_of(const std::string& text, size_t at) {
  size_t line = 1;
  for (size_t i = 0; i < at; ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

// The first place of needle in text, ignoring ASCII letter case.
size_t find_ignoring_case(const std::string& text, const std::string& needle) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (size_t i = 0; i + needle.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == needle[k]) ++k;
    if (k == needle.size()) return i;
  }
  return std::string::npos;
}

void check(const Asset& a) {
  if (a.kind == "css") {
    const size_t at = a.text.find('<');
    if (at != std::string::npos)
      fail(a.file, line_of(a.text, at), "a stylesheet may not hold '<': it would end its style element");
  } else if (a.kind == "script") {
    const size_t at = find_ignoring_case(a.text, "</script");
    if (at != std::string::npos)
      fail(a.file, line_of(a.text, at), "the script may not hold '</script': it would end its element");
  } else {
    fail(a.file, 0, "unknown kind '" + a.kind + "' (css or script)");
  }
}

// One piece of text escaped for a C++ string literal.
std::string escape(const std::string& piece) {
  std::string out;
  for (const char ch : piece) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      // Always three octal digits, so that a digit after it is never taken in.
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  return out;
}

// The text as adjacent C++ string literals, one per line of the file.
std::string literal(const std::string& text) {
  if (text.empty()) return " \"\"";
  std::string out;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    out += "\n    \"" + escape(text.substr(start, end - start)) + "\"";
    start = end;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 3) % 3 != 0) {
    std::cerr << "usage: embed_assets <out.hpp> <namespace> (<symbol> <css|script> <file>)...\n";
    return 2;
  }
  std::vector<Asset> assets;
  for (int i = 3; i < argc; i += 3) {
    Asset a{argv[i], argv[i + 1], argv[i + 2], {}};
    if (!read_file(a.file, a.text)) fail(a.file, 0, "cannot read");
    check(a);
    assets.push_back(a);
  }

  std::ostringstream o;
  o << "// Generated at build time from the page assets; do not edit.\n"
    << "#pragma once\n\n#include <string_view>\n\nnamespace " << argv[2] << " {\n";
  for (const Asset& a : assets)
    o << "\n// " << a.file.substr(a.file.find_last_of('/') + 1) << "\ninline constexpr std::string_view " << a.symbol << " ="
      << literal(a.text) << ";\n";
  o << "\n}  // namespace " << argv[2] << "\n";
  const std::string text = o.str();
  return vh::tools::write_if_changed(argv[1], text);
}
