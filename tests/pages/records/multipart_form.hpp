// Multipart form bodies as a browser writes them, for the upload tests.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vh::test {

inline constexpr char kFormBoundary[] = "----VarnholtTestBoundary7MA4YWxkTrZu0gW";

// One field of the form; a file field carries its client file name.
struct FormPart {
  std::string name;
  std::string value;
  std::optional<std::string> file_name = std::nullopt;
};

inline std::string multipart_body(const std::vector<FormPart>& parts, const std::string& boundary = kFormBoundary) {
  std::string body;
  for (const FormPart& p : parts) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + p.name + "\"";
    if (p.file_name) body += "; filename=\"" + *p.file_name + "\"\r\nContent-Type: application/octet-stream";
    body += "\r\n\r\n" + p.value + "\r\n";
  }
  return body + "--" + boundary + "--\r\n";
}

inline std::string multipart_type_line(const std::string& boundary = kFormBoundary) {
  return "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
}

// n bytes that hold every byte value, CR LF and the form's boundary text.
inline std::string file_bytes(size_t n) {
  std::string out(n, '\0');
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<char>((i * 131 + (i >> 9)) & 0xFF);
  const std::string inside = std::string("\r\n--") + kFormBoundary + "x\r\n" + kFormBoundary;
  if (n >= inside.size() * 2) out.replace(n / 2, inside.size(), inside);
  return out;
}

}  // namespace vh::test
