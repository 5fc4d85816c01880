// What one request wrote does not outlive it, in process against a real
// database file: after the credential edit page, which shows a credential's
// values in clear, the next request (or the scheduled job) finds none of
// them anywhere in the answer span or the application's area (page buffer,
// header lines, stash, arena, query kit). Clearing costs what was written,
// not the span, and never touches the bytes of the request being served.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/api/memory_map.hpp"
#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

using memory_map::kRegions;

// Values no page text holds, each long enough not to occur by chance; the
// secrets fill a long stash slot.
const std::string kUsername = "u7Hq-user-ZrW2";
const std::string kPassword = "p7Hq-pass-ZrW2";
const std::string kSecrets = std::string(3'000, 's') + "s7Hq-secrets-ZrW2";
const std::string kNotes = "n7Hq-notes-ZrW2";
const std::string kLabel = "l7Hq-label-ZrW2";
const struct {
  const char* name;
  const std::string* value;
} kValues[] = {{"username", &kUsername}, {"password", &kPassword}, {"secrets", &kSecrets}, {"notes", &kNotes},
               {"label", &kLabel}};

class PreviousAnswer : public RecordPages {
 protected:
  void SetUp() override {
    RecordPages::SetUp();
    ASSERT_EQ(post("/cred/new", {{"account", "1"},
                                 {"label", kLabel},
                                 {"updated_on", ""},
                                 {"username", kUsername},
                                 {"password", kPassword},
                                 {"secrets", kSecrets},
                                 {"notes", kNotes}})
                  .status,
              303);
  }

  // The names of the credential's values found from the answer span's
  // start to the application's area's end.
  std::string values_in_memory() const {
    const uint64_t from = kRegions.large_request_buffer.offset;
    const uint64_t to = kRegions.application_area.end();
    const auto* bytes = reinterpret_cast<const char*>(mem().bytes(from, to - from));
    std::string found;
    for (const auto& v : kValues)
      if (memmem(bytes, to - from, v.value->data(), v.value->size()) != nullptr) found += std::string(v.name) + " ";
    return found;
  }

  void show_the_edit_page() {
    const Reply r = page("/cred/edit?account=1&id=1");
    ASSERT_EQ(r.status, 200);
    for (const auto& v : kValues) ASSERT_NE(r.body.find(*v.value), std::string::npos) << v.name;
    ASSERT_EQ(values_in_memory(), "username password secrets notes label ");
  }
};

TEST_F(PreviousAnswer, NoValueOfACredentialEditPageOutlivesItsAnswer) {
  show_the_edit_page();
  // A short answer: a redirect of a few bytes.
  const Reply short_answer = page("/");
  EXPECT_EQ(short_answer.location(), "/dashboard");
  EXPECT_EQ(values_in_memory(), "");

  // The scheduled job begins the same way.
  show_the_edit_page();
  web::job_begin(mem());
  EXPECT_EQ(values_in_memory(), "");
  // And the pages are served as before.
  EXPECT_NE(page("/cred/edit?account=1&id=1").body.find(kSecrets), std::string::npos);
}

TEST_F(PreviousAnswer, ClearingTakesWhatWasWrittenOnlyAndSparesTheRequestBeingServed) {
  // A byte far past any answer is not cleared: only what was written is.
  const uint64_t far = kRegions.large_request_buffer.offset + (20u << 20);
  mem().store_u8(far, 0x5A);
  EXPECT_EQ(page("/dashboard").status, 200);
  EXPECT_EQ(page("/").status, 303);
  EXPECT_EQ(mem().load_u8(far), 0x5A);

  // A request larger than the receive buffer is gathered where the answer
  // before it lay; it arrives whole, its last field included.
  show_the_edit_page();
  const std::string notes(4'000, 'n');
  const Reply r = post("/entities/new", {{"name", "Cy"}, {"notes", notes}, {"padding", std::string(20'000, 'p')},
                                         {"kind", "person"}});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(db().text("SELECT kind || ' ' || length(notes) || ' ' || (notes = '" + notes +
                      "') FROM entities WHERE name = 'Cy'"),
            "person 4000 1");
}

}  // namespace
}  // namespace vh::test
