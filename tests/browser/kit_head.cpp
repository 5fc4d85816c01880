// Writes the style and script elements exactly as the page frame writes them
// into every page's head, through the framework's own emitters, into the file
// named by its argument. The browser tests wrap them into their fixture pages.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <vector>

#include "core/buffer.hpp"
#include "web/kit.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kit_head <out.html>\n";
    return 2;
  }
  constexpr uint64_t kBuffer = 0, kOk = 24, kArea = 64, kSize = 1 << 20;
  std::vector<uint8_t> bytes(kSize);
  const vh::Memory m(bytes.data(), bytes.size());
  vh::buffer_init(m, kBuffer, kArea, kSize);
  vh::emit_kit_stylesheet(m, kBuffer, vh::assets::kAppStylesheet, kOk);
  const bool style = m.load_u8(kOk) == 1;
  vh::emit_kit_script(m, kBuffer, kOk);
  if (!style || m.load_u8(kOk) != 1) {
    std::cerr << "kit_head: the head elements did not fit\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data() + kArea),
            static_cast<std::streamsize>(vh::buffer_length(m, kBuffer)));
  return out ? 0 : 1;
}
