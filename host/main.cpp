// The process entry: prepares the host's state, runs the application once and
// ends the process with the application's result.
#include <cstring>

#include "host/api/exit_codes.hpp"
#include "host/api/host_api.hpp"
#include "host/db/db_channel.hpp"
#include "host/host.hpp"
#include "host/platform/platform.hpp"
#include "host/stores.hpp"

namespace {

// The application's working memory, for the life of the process.
alignas(4096) uint8_t g_working_memory[vh::kGuestMemorySize];

// Kept out of line so that its frame, where the stack limit is measured, is
// the frame the application runs below.
[[gnu::noinline]] int64_t run_application() {
  uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  uintptr_t stack_limit = here - vh::kApplicationStackBytes;
  vh::host::set_application_stack_limit(stack_limit);
  return vh::service_main(g_working_memory, vh::kGuestMemorySize, vh::host::call_table(),
                          stack_limit);
}

}  // namespace

int main() {
  vh::platform::prepare_process();
  // Before anything is prepared: a stack too small for the application ends
  // the start here, with its sentence.
  if (!vh::host::make_stack_room()) return static_cast<int>(vh::kExitStackTooSmall);
  std::memcpy(g_working_memory, vh::application_image(), vh::kBuiltInImageSize);
  vh::host::attach_memory(g_working_memory, vh::kGuestMemorySize);
  // The five file stores: the own folder now, the others at their first use.
  vh::host::stores_setup(vh::platform::program_folder());
  // Both database channels; nothing is opened until the first database call.
  vh::host::db::reserve_database_block();
  // The certificate and key; a failure leaves TLS not ready, says nothing and
  // shows only in the TLS state word the application reads.
  vh::host::tls_start();
  int64_t result = run_application();
  // Closing the connections checkpoints the write-ahead log into the file.
  vh::host::db::close_database();
  // The low 32 bits are the exit code; the operating system keeps the low 8 of those.
  return static_cast<int>(static_cast<uint32_t>(result));
}
