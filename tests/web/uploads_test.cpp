// The uploads store client against the real uploads store in a temporary
// folder: files of every size up to the largest written, read back and
// deleted; a name or size the client cannot send is a fault, an absent file,
// a full folder and every other refusal of the store an answer.
#include "web/uploads.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/api/store_records.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

using web::Bytes;

// Where the tests put names and file bytes: the large-request buffer, which
// no request uses while these calls run.
constexpr uint64_t kNameAt = memory_map::kRegions.large_request_buffer.offset;
constexpr uint64_t kDataAt = kNameAt + 4'096;

class Uploads : public WebFixture {
 protected:
  Bytes put_name(const std::string& name) {
    std::memcpy(memory.raw(kNameAt), name.data(), name.size());
    return {kNameAt, name.size()};
  }
  // n bytes of a pattern at kDataAt.
  Bytes put_data(uint64_t n, uint8_t seed) {
    uint8_t* p = memory.raw(kDataAt);
    for (uint64_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 12));
    return {kDataAt, n};
  }
  std::filesystem::path file(const std::string& name) const {
    return std::filesystem::path(folder.path) / "uploads" / name;
  }
  std::string read_back(const std::string& name) {
    const web::UploadRead r = web::upload_store_read(memory.mem(), put_name(name));
    if (r.answer == web::UploadAnswer::kAbsent) return "<absent>";
    if (r.answer == web::UploadAnswer::kRefused) return "<refused>";
    const Bytes b = web::upload_store_file(r.length);
    return std::string(reinterpret_cast<const char*>(memory.raw(b.address)), b.length);
  }
  std::string data_text(Bytes b) const { return std::string(reinterpret_cast<const char*>(memory.raw(b.address)), b.length); }
};

TEST_F(Uploads, FilesOfEverySizeUpToTheLargestComeBackWhole) {
  const Memory& m = memory.mem();
  for (const uint64_t size : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{8}, uint64_t{4'097},
                              web::kUploadFileBytesMax}) {
    SCOPED_TRACE(size);
    // A name whose length is no multiple of 8 is zero-filled in the request.
    const std::string name = "a1-" + std::to_string(size) + "x.pdf";
    const Bytes data = put_data(size, static_cast<uint8_t>(size));
    const std::string expected = data_text(data);
    EXPECT_EQ(web::upload_store_write(m, put_name(name), data), web::UploadAnswer::kDone);
    EXPECT_EQ(std::filesystem::file_size(file(name)), size);
    EXPECT_TRUE(read_back(name) == expected);
  }
  // The same name again replaces the file.
  EXPECT_EQ(web::upload_store_write(m, put_name("a1-7x.pdf"), put_data(3, 9)), web::UploadAnswer::kDone);
  EXPECT_EQ(read_back("a1-7x.pdf").size(), 3u);
}

TEST_F(Uploads, AnAbsentFileIsAnAnswerAndADeletedOneIsGone) {
  const Memory& m = memory.mem();
  EXPECT_EQ(read_back("o2-none"), "<absent>");
  EXPECT_EQ(web::upload_store_delete(m, put_name("o2-none")), web::UploadAnswer::kAbsent);
  ASSERT_EQ(web::upload_store_write(m, put_name("o2-here"), put_data(100, 1)), web::UploadAnswer::kDone);
  EXPECT_EQ(web::upload_store_delete(m, put_name("o2-here")), web::UploadAnswer::kDone);
  EXPECT_FALSE(std::filesystem::exists(file("o2-here")));
  EXPECT_EQ(read_back("o2-here"), "<absent>");
}

TEST_F(Uploads, WhatTheClientCannotSendIsAFaultAndWhatTheStoreRefusesAnAnswer) {
  const Memory& m = memory.mem();
  // One byte over the largest file: refused before the store is asked.
  EXPECT_EQ(fault_of([&] { web::upload_store_write(m, put_name("a1-big"), put_data(web::kUploadFileBytesMax + 1, 0)); }),
            static_cast<int>(FaultCode::kBounds));
  EXPECT_FALSE(std::filesystem::exists(file("a1-big")));
  // Names the store does not take: the store's refusal, which it answers as
  // it answers a folder it cannot use.
  for (const char* name : {"../escape", "a/b", ".hidden", "CON.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(web::upload_store_write(m, put_name(name), put_data(4, 0)), web::UploadAnswer::kRefused);
    EXPECT_EQ(read_back(name), "<refused>");
    EXPECT_EQ(web::upload_store_delete(m, put_name(name)), web::UploadAnswer::kRefused);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder.path) / "escape"));
  // A name longer than the store takes: refused by the store on a read, and
  // by the client on a write, whose transfer area holds no longer name.
  const std::string long_name(129, 'n');
  EXPECT_EQ(read_back(long_name), "<refused>");
  EXPECT_EQ(fault_of([&] { web::upload_store_write(m, put_name(long_name), put_data(4, 0)); }),
            static_cast<int>(FaultCode::kBounds));
  // A name longer than the small request area holds never leaves the client.
  EXPECT_EQ(fault_of([&] { web::upload_store_read(m, put_name(std::string(2'041, 'n'))); }),
            static_cast<int>(FaultCode::kBounds));
}

// A folder at its file count is full, told apart from a refusal: a new name
// is not stored, and a file of a name it holds is still replaced.
TEST_F(Uploads, AFolderAtItsFileCountIsFullAndStillReplacesAFile) {
  const Memory& m = memory.mem();
  ASSERT_EQ(web::upload_store_write(m, put_name("a1-kept.pdf"), put_data(4, 0)), web::UploadAnswer::kDone);
  for (uint64_t i = 1; i < kUploadsStoreFilesMax; ++i) std::ofstream(file(std::string("f").append(std::to_string(i)))) << 'x';
  EXPECT_EQ(web::upload_store_write(m, put_name("a1-new.pdf"), put_data(4, 0)), web::UploadAnswer::kFull);
  EXPECT_FALSE(std::filesystem::exists(file("a1-new.pdf")));
  EXPECT_EQ(web::upload_store_write(m, put_name("a1-kept.pdf"), put_data(9, 1)), web::UploadAnswer::kDone);
  EXPECT_EQ(std::filesystem::file_size(file("a1-kept.pdf")), 9u);
}

TEST_F(Uploads, AnUploadsFolderThatIsAFileRefusesEveryCallAndIsLeftAsItWas) {
  const Memory& m = memory.mem();
  const std::filesystem::path uploads = std::filesystem::path(folder.path) / "uploads";
  std::ofstream(uploads) << "not a folder";
  EXPECT_EQ(web::upload_store_write(m, put_name("a1-0123456789abcdef.pdf"), put_data(4, 0)), web::UploadAnswer::kRefused);
  EXPECT_EQ(read_back("a1-0123456789abcdef.pdf"), "<refused>");
  EXPECT_EQ(web::upload_store_delete(m, put_name("a1-0123456789abcdef.pdf")), web::UploadAnswer::kRefused);
  EXPECT_TRUE(std::filesystem::is_regular_file(uploads));
  std::ifstream in(uploads);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
}

}  // namespace
}  // namespace vh::test
