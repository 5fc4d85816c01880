// A host for in-process tests of the service: it hands out scripted
// connections on the network channel, records what is written to each and to
// the console, and answers the clock, the database probe and the database key.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/memory.hpp"
#include "support/test_memory.hpp"

namespace vh::test {

struct ScriptedConnection {
  std::deque<std::string> chunks;  // what each read delivers, in order; then 0
  std::string written;             // every byte the service wrote
  size_t reads_after_write = 0;    // reads answered after the first write
  bool accepted = false;           // the first read or write accepts it
  bool closed = false;
  // Its receive deadline (ClockTicks), as the host keeps it: 5 seconds after
  // it was accepted, then wherever the service moved it; a read at or past it
  // answers 0.
  int64_t deadline = 0;
  int64_t accepted_at = 0;             // the clock when it was accepted
  std::vector<int64_t> deadlines_set;  // every deadline the service wrote
};

struct ScriptedHost {
  std::deque<ScriptedConnection> pending;
  std::vector<ScriptedConnection> done;
  std::string console;
  int console_writes_left = -1;  // -1: the console takes every write; else it refuses once these are used
  int64_t port = 5185;
  int64_t database_answer = 8;
  // What the log key channel delivers; empty answers -1.
  std::string log_key = "a scripted log key of more than thirty-two characters";
  // What the database-key channel delivers; empty: the variable is not set.
  std::string database_key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  int64_t clock = 0;
  int64_t clock_step = 1'000;  // ticks added at every reading
  int64_t read_step = 0;       // ticks added by every network read that delivers bytes
  int64_t clock_bytes = 8;     // what a clock reading answers
  int network_calls = 0;
  int database_reads = 0;
  uint8_t* base = nullptr;
  // The own-folder store's one file, and whether it is there.
  std::string grant_file;
  bool grant_file_present = true;
  std::string own_folder_request;
  // The stack channel's wipes asked for so far.
  int stack_wipes = 0;
};

// The one scripted host the call table below talks to.
ScriptedHost& scripted_host();
const HostCallTable* scripted_calls();

// The grant file every scripted memory starts with, and the report it gives.
inline constexpr const char kScriptedGrantFile[] = "{\"grants\": [\"scripted host\"]}";
inline constexpr const char kScriptedGrantReport[] =
    "The grant file matches the one this program was built with; its entries are handed on.\n"
    "grant: scripted host\n";

// A full-size working memory that starts from the built-in image, bound to a
// fresh scripted host.
class ScriptedMemory {
 public:
  ScriptedMemory();
  const Memory& mem() const { return memory_.mem(); }
  uint8_t* raw(uint64_t offset = 0) const { return memory_.raw(offset); }
  ScriptedHost& host() const { return scripted_host(); }
  void connect(std::vector<std::string> chunks);
  void set_manifest(uint64_t word, int64_t value) const;
  // Places the grant file in the own folder; with built_with, the memory's
  // built-in digest becomes its SHA-256, as if the program had been built with it.
  void place_grant_file(const std::string& contents, bool built_with = true) const;

 private:
  TestMemory memory_;
};

// A response split into its parts.
struct Response {
  std::string status_line;
  std::vector<std::string> header_lines;  // without CR LF
  std::string body;
  std::string header(const std::string& name) const;  // value of the first such line
};
Response parse_response(const std::string& bytes);

}  // namespace vh::test
