// What one request wrote does not outlive it, in process against a real
// database file: after the credential edit page, which shows a credential's
// values in clear, none of them is anywhere in the answer span or the
// application's area (page buffer, header lines, stash, arena, query kit)
// once the page is sent; and without the application's entry after the
// answer, the next request (or the scheduled job) begins by clearing them.
// Clearing costs what was written, not the span, and never touches the bytes
// of the request being served. What a request carried in (a credential, a
// password, a file, bytes sent past its body, a refused request's rest that
// the drain read), a sign-in's new token (its hex and the bytes it was
// written from), a refused sign-in's typed name (as the hash's work area
// holds it too) and an uploaded or downloaded file leave every buffer and
// place with its answer, and the small places a token passes through are
// left holding no byte at all.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/api/memory_map.hpp"
#include "pages/records/multipart_form.hpp"
#include "records/record_pages_fixture.hpp"
#include "service/crypto_oracle.hpp"
#include "service/contract/places.hpp"
#include "service/layout.hpp"
#include "support/hex_text.hpp"
#include "support/session_row.hpp"
#include "web/layout.hpp"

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
    // What the next begin clears by itself, as after a fault inside the
    // entry after the answer: that entry is off unless a test turns it on.
    clear_after_answers(false);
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
  // Once the page is sent, the entry after the answer clears it.
  clear_after_answers(true);
  const Reply sent = page("/cred/edit?account=1&id=1");
  for (const auto& v : kValues) EXPECT_NE(sent.body.find(*v.value), std::string::npos) << v.name;
  EXPECT_EQ(values_in_memory(), "");

  // Without it, the next request begins by clearing it.
  clear_after_answers(false);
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

// ---- What a request carried in ------------------------------------------------

using web_layout::kApplication;

// The places of the working memory a value is looked for in: an occurrence
// is named after the first of them that holds it whole (the uploads area
// before the application's area around it), and one none holds is
// "elsewhere".
const struct {
  const char* name;
  Region region;
} kPlaces[] = {
    {"low area", kRegions.low_area},
    {"receive buffer", kRegions.receive_buffer},
    // Where the rest of a refused request is read and dropped.
    {"drain area", service_layout::kWork.drain_scratch},
    {"large-request buffer", kRegions.large_request_buffer},
    // Where the header lines of an ordinary answer lie.
    {"answer span past it", {kRegions.large_request_buffer.end(),
                             kRegions.application_area.offset - kRegions.large_request_buffer.end()}},
    {"uploads area", kApplication.upload_transfer},
    {"application area", kRegions.application_area},
};

// A value a request brought in or revealed.
struct Held {
  const char* what;
  std::string value;
};

// The text as SHA-256's work area holds it once hashed: its message schedule
// keeps each 4-byte word of the block in the other byte order.
std::string as_hash_work_holds(const std::string& text) {
  std::string swapped;
  for (size_t at = 0; at + 4 <= text.size(); at += 4)
    for (size_t k = 4; k-- > 0;) swapped += text[at + k];
  return swapped;
}

// The raw bytes a token's hex text was written from.
std::string token_bytes(const std::string& hex) {
  const std::vector<uint8_t> bytes = from_hex(hex);
  return std::string(bytes.begin(), bytes.end());
}

// The small places a request's tokens, texts and hashes pass through, each
// of which its answer leaves holding nothing at all (a token's last digit
// would be a sixteenth of its secret).
const struct {
  const char* name;
  Region region;
} kSmallPlaces[] = {
    {"CSRF token", kApplication.csrf_token},
    {"session token", kApplication.session_token},
    {"Set-Cookie text", kApplication.cookie_text},
    {"scratch text", contract::kServiceCalls.scratch_area},
    {"SHA-256 work area", kApplication.sha256_work},
    {"SHA-256 digest", kApplication.sha256_digest},
};

// A file of n bytes that begins and ends with texts of its own.
std::string marked_file(const std::string& mark, size_t n) {
  return "head of " + mark + " 7Hq-ZrW2 " + file_bytes(n) + " tail of " + mark + " 7Hq-ZrW2";
}
std::string head_of(const std::string& file) { return file.substr(0, 40); }
std::string tail_of(const std::string& file) { return file.substr(file.size() - 40); }

constexpr char kLoginName[] = "ada-7Hq";
constexpr char kLoginPassword[] = "sign-in-pass-7Hq-ZrW2";

class RequestCarried : public RecordPages {
 protected:
  void SetUp() override {
    RecordPages::SetUp();
    db().run(std::string("INSERT INTO users (name, password_hash, created_at) VALUES ('") + kLoginName + "', '" +
             openssl_hash_text(kLoginPassword, "sixteen byte sal", 1'000, 32) + "', datetime('now'))");
  }

  // The places holding the value, in the order of kPlaces, "elsewhere" last.
  std::string places_of(const std::string& value) const {
    const auto* all = reinterpret_cast<const char*>(mem().bytes(0, mem().size()));
    bool found[std::size(kPlaces) + 1] = {};
    for (const char* at = all; (at = static_cast<const char*>(
                                    memmem(at, mem().size() - (at - all), value.data(), value.size()))) != nullptr;
         ++at) {
      const uint64_t offset = static_cast<uint64_t>(at - all);
      size_t place = 0;
      while (place < std::size(kPlaces) && !kPlaces[place].region.contains(Region{offset, value.size()})) ++place;
      found[place] = true;
    }
    std::string names;
    for (size_t place = 0; place <= std::size(kPlaces); ++place)
      if (found[place]) names += std::string(names.empty() ? "" : ", ") +
                                 (place < std::size(kPlaces) ? kPlaces[place].name : "elsewhere");
    return names;
  }

  // The small places that hold any byte but zero.
  std::string written_small_places() const {
    std::string names;
    for (const auto& place : kSmallPlaces) {
      const uint8_t* p = mem().bytes(place.region.offset, place.region.size);
      for (uint64_t i = 0; i < place.region.size; ++i)
        if (p[i] != 0) {
          names += std::string(names.empty() ? "" : ", ") + place.name;
          break;
        }
    }
    return names;
  }

  static Form credential_form(const std::string& username, const std::string& padding, const std::string& password) {
    return {{"account", "1"},       {"label", "Online banking"}, {"updated_on", ""}, {"username", username},
            {"padding", padding},   {"password", password},      {"secrets", ""},    {"notes", ""}};
  }
  Reply post_credential(const std::string& username, const std::string& padding, const std::string& password) {
    return post("/cred/new", credential_form(username, padding, password));
  }
  Reply upload(const std::string& file) {
    return request("POST", "/doc/new", cookies,
                   multipart_body({{"account", "1"},
                                   {"csrf", csrf_token()},
                                   {"label", "Statement"},
                                   {"uploaded_on", "2025-01-02"},
                                   {"file", file, std::string("statement.pdf")}}),
                   multipart_type_line());
  }
};

TEST_F(RequestCarried, NothingARequestBroughtInOutlivesItsAnswerOrTheNextRequest) {
  const std::string small_file = marked_file("the small upload", 3'000);
  const std::string large_file = marked_file("the large upload", 200'000);
  const std::string fetched_file = marked_file("the download", 50'000);
  const struct {
    const char* what;
    std::function<std::vector<Held>()> act;
  } cases[] = {
      {"a credential post",
       [&] {
         EXPECT_EQ(post_credential("user-7Hq-ZrW2", "", "pass-7Hq-ZrW2").status, 303);
         return std::vector<Held>{{"user name", "user-7Hq-ZrW2"}, {"password", "pass-7Hq-ZrW2"}};
       }},
      {"a credential post larger than the receive buffer, its password past it",
       [&] {
         EXPECT_EQ(post_credential("big-user-7Hq-ZrW2", std::string(20'000, 'p'), "big-pass-7Hq-ZrW2").status, 303);
         return std::vector<Held>{{"user name", "big-user-7Hq-ZrW2"}, {"password", "big-pass-7Hq-ZrW2"}};
       }},
      {"a sign-in",
       [&] {
         const Reply r = post("/login", {{"name", kLoginName}, {"password", kLoginPassword}});
         EXPECT_EQ(r.status, 303);
         const std::string cookie = r.header("Set-Cookie");
         EXPECT_EQ(cookie.rfind("sid=", 0), 0u) << cookie;
         const std::string token = cookie.substr(4, 64);
         EXPECT_EQ(db().text("SELECT count(*) FROM sessions WHERE token_hash = '" + sha256_hex(token) + "'"), "1");
         return std::vector<Held>{{"password", kLoginPassword},
                                  {"new session token", token},
                                  {"new session token's bytes", token_bytes(token)}};
       }},
      {"a refused sign-in",
       [&] {
         const std::string name = "typed-name-7Hq-ZrW2-sign-in";
         EXPECT_EQ(post("/login", {{"name", name}, {"password", "wrong-pass-7Hq-ZrW2"}}).status, 401);
         return std::vector<Held>{{"password", "wrong-pass-7Hq-ZrW2"},
                                  {"typed name", name},
                                  {"typed name, as hashed", as_hash_work_holds(name)}};
       }},
      {"an upload",
       [&] {
         EXPECT_EQ(upload(small_file).status, 303);
         return std::vector<Held>{{"file's head", head_of(small_file)}, {"file's tail", tail_of(small_file)}};
       }},
      {"an upload larger than the receive buffer",
       [&] {
         EXPECT_EQ(upload(large_file).status, 303);
         return std::vector<Held>{{"file's head", head_of(large_file)}, {"file's tail", tail_of(large_file)}};
       }},
      {"a download",
       [&] {
         EXPECT_EQ(upload(fetched_file).status, 303);
         EXPECT_EQ(page("/").status, 303);
         const std::string name = db().text("SELECT file_name FROM documents ORDER BY id DESC LIMIT 1");
         const Reply r = page("/doc?name=" + name);
         EXPECT_EQ(r.status, 200);
         EXPECT_EQ(r.body, fetched_file);
         return std::vector<Held>{{"file's head", head_of(fetched_file)}, {"file's tail", tail_of(fetched_file)}};
       }},
      {"a credential post with bytes sent after its body, in the same read",
       [&] {
         const std::string body =
             url_encoded(with(credential_form("early-user-7Hq-ZrW2", "", "early-pass-7Hq-ZrW2"), "csrf", csrf_token()));
         const Reply r = send("POST /cred/new HTTP/1.1\r\nHost: " + std::string(kOwnHost) + "\r\nCookie: " + cookies +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body +
                              "&password=past-the-body-7Hq-ZrW2");
         EXPECT_EQ(r.status, 303);
         return std::vector<Held>{{"password", "early-pass-7Hq-ZrW2"}, {"bytes past the body", "past-the-body-7Hq-ZrW2"}};
       }},
      {"a request refused before the application, its password past the receive buffer",
       [&] {
         const Reply r = request("POST", "/cred/new", cookies,
                                 "username=refused-user-7Hq&padding=" + std::string(20'000, 'p') +
                                     "&password=refused-pass-7Hq",
                                 "Transfer-Encoding: chunked\r\n");
         EXPECT_EQ(r.status, 400);
         return std::vector<Held>{{"user name", "refused-user-7Hq"}, {"password", "refused-pass-7Hq"}};
       }},
      // Intake reads the first 16,384 bytes and refuses the head; the drain
      // then reads 65,536 bytes, the password among them, and a short rest.
      {"a refused request whose password lies 30,000 bytes in, drained in a long read and a short one",
       [&] {
         const Reply r = request("POST", "/cred/new", cookies,
                                 "username=drained-user-7Hq&padding=" + std::string(30'000, 'p') +
                                     "&password=drained-pass-7Hq&more=" + std::string(60'000, 'm'),
                                 "Transfer-Encoding: chunked\r\n");
         EXPECT_EQ(r.status, 400);
         return std::vector<Held>{{"user name", "drained-user-7Hq"}, {"password", "drained-pass-7Hq"}};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Held> held = c.act();
    for (const Held& h : held) EXPECT_EQ(places_of(h.value), "") << h.what << " after its answer";
    EXPECT_EQ(written_small_places(), "") << "after its answer";
    // A short page: a redirect of a few bytes.
    EXPECT_EQ(page("/").location(), "/dashboard");
    for (const Held& h : held) EXPECT_EQ(places_of(h.value), "") << h.what << " after the next request";
  }
}

TEST_F(RequestCarried, TheBuffersAreClearedAsFarAsTheRequestReachedOnly) {
  // Bytes past what the uploads of a large and a small file and a short page
  // reach, in the places each clears, stay: clearing costs what was
  // written, not the place. (A large request fills the receive buffer
  // whole, so its mark is set after that one.)
  const struct {
    const char* place;
    uint64_t at;
    bool before_the_large_upload;
  } marks[] = {
      {"uploads area", kApplication.upload_transfer.offset + (1u << 20), true},
      {"large-request buffer", kRegions.large_request_buffer.offset + (20u << 20), true},
      {"receive buffer", kRegions.receive_buffer.offset + 12'000, false},
  };
  for (const auto& mark : marks)
    if (mark.before_the_large_upload) mem().store_u8(mark.at, 0x5A);
  EXPECT_EQ(upload(marked_file("a large file", 40'000)).status, 303);
  for (const auto& mark : marks)
    if (!mark.before_the_large_upload) mem().store_u8(mark.at, 0x5A);
  EXPECT_EQ(upload(marked_file("a small file", 2'000)).status, 303);
  EXPECT_EQ(page("/").status, 303);
  EXPECT_EQ(page("/").status, 303);
  for (const auto& mark : marks) EXPECT_EQ(mem().load_u8(mark.at), 0x5A) << mark.place;
}

}  // namespace
}  // namespace vh::test
