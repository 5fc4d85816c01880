// The document and disclosure actions in process, against a real database
// file and uploads folder: each upload's checks in order (none stores
// anything), the stored name and label, the download, the removals that
// delete their own row's file, and writes the database or the uploads folder
// refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "host/stores.hpp"
#include "pages/routes.hpp"
#include "pages/records/multipart_form.hpp"
#include "support/failing_files.hpp"
#include "web/layout.hpp"
#include "web/web_fixture.hpp"

namespace vh::test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kLargestFile = 31'457'280;

class Documents : public WebFixture {
 protected:
  void SetUp() override {
    WebFixture::SetUp();
    use_routes(pages::kRoutes);
    cookies = session_for(1) + "; " + csrf_cookie();
    db().run(
        "INSERT INTO entities (id, name) VALUES (1, 'Ada');"
        "INSERT INTO institutions (id, name) VALUES (1, 'First Bank');"
        "INSERT INTO accounts (id, institution_id, entity_id, label, account_number, routing_number, is_deleted)"
        " VALUES (1, 1, 1, 'Checking', '', '', 0), (12, 1, 1, 'Twelve', '', '', 0), (2, 1, 1, 'Gone', '', '', 1);"
        "INSERT INTO offers (id, name, is_deleted) VALUES (5, 'Bonus', 0), (6, 'Removed', 1);");
  }
  void TearDown() override {
    fail_no_file_call();
    WebFixture::TearDown();
  }
  SqliteFile db() const { return SqliteFile(database_path()); }

  Reply post_multipart(const std::string& path, const std::vector<FormPart>& parts, const std::string& with_cookies) {
    return request("POST", path, with_cookies, multipart_body(parts), multipart_type_line());
  }
  Reply upload_document(const std::string& file, const std::string& file_name = "terms.pdf",
                        const std::string& label = "") {
    return post_multipart("/doc/new",
                          {{"account", "1"}, {"csrf", csrf_token()}, {"label", label}, {"uploaded_on", "2025-01-02"},
                           {"file", file, file_name}},
                          cookies);
  }
  std::string stored_names() const {
    return SqliteFile(database_path()).text("SELECT group_concat(file_name, ',') FROM documents");
  }
  std::vector<std::string> uploads_folder() const {
    std::vector<std::string> names;
    const fs::path dir = fs::path(folder.path) / "uploads";
    if (fs::is_directory(dir))
      for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  fs::path uploads_dir() const { return fs::path(folder.path) / "uploads"; }
  // n files of one byte each, put straight into the uploads folder.
  void fill_uploads_folder(int n) const {
    for (int i = 0; i < n; ++i) std::ofstream(uploads_dir() / ("f" + std::to_string(i))) << 'x';
  }
  std::string uploaded(const std::string& name) const {
    std::ifstream in(fs::path(folder.path) / "uploads" / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::string cookies;
};

TEST_F(Documents, EachUploadIsCheckedInOrderAndARefusedOneStoresNothing) {
  const std::string csrf = csrf_token();
  const FormPart file{"file", "bytes", std::string("a.pdf")};
  const struct {
    const char* what;
    std::string path;
    std::vector<FormPart> parts;
    std::string type_line;
    std::string cookies;
    int status;
    std::string location;  // or, for a page, a text of its body
  } cases[] = {
      {"not multipart, no token", "/doc/new", {}, "", session_for(1), 303, "/accounts"},
      {"no boundary", "/offers/doc/new", {{"offer", "5"}, {"csrf", csrf}, file},
       "Content-Type: multipart/form-data\r\n", cookies, 303, "/offers"},
      {"a stale token", "/doc/new", {{"account", "1"}, {"csrf", std::string(64, 'f')}, file}, "", cookies, 403,
       "That form has expired"},
      {"a token of 65", "/offers/doc/new", {{"offer", "5"}, {"csrf", csrf + "c"}, file}, "", cookies, 403,
       "That form has expired"},
      // The right token from another site's page: the Origin refuses it.
      {"a foreign origin", "/doc/new", {{"account", "1"}, {"csrf", csrf}, file},
       multipart_type_line() + "Origin: https://bank.example\r\n", cookies, 403, "That form has expired"},
      {"another local port", "/offers/doc/new", {{"offer", "5"}, {"csrf", csrf}, file},
       multipart_type_line() + "Origin: https://127.0.0.1:5191\r\n", cookies, 403, "That form has expired"},
      {"no account", "/doc/new", {{"csrf", csrf}, file}, "", cookies, 303, "/accounts"},
      {"an account id of digits and a letter", "/doc/new", {{"account", "1x2"}, {"csrf", csrf}, file}, "", cookies,
       303, "/accounts"},
      {"an account id past the largest", "/doc/new", {{"account", "18446744073709551628"}, {"csrf", csrf}, file}, "",
       cookies, 303, "/accounts"},
      {"an account that does not exist", "/doc/new", {{"account", "99"}, {"csrf", csrf}, file}, "", cookies, 303,
       "/accounts"},
      {"a removed account", "/doc/new", {{"account", "2"}, {"csrf", csrf}, file}, "", cookies, 303, "/accounts"},
      {"a label too long", "/doc/new", {{"account", "1"}, {"csrf", csrf}, {"label", std::string(513, 'l')}, file},
       "", cookies, 400, "<p class=msg>Label is too long to save."},
      {"a date too long", "/offers/doc/new",
       {{"offer", "5"}, {"csrf", csrf}, {"uploaded_on", std::string(513, '1')}, file}, "", cookies, 400,
       "<p class=msg>Saved on is too long to save."},
      {"no file part", "/doc/new", {{"account", "1"}, {"csrf", csrf}}, "", cookies, 303, "/account?id=1"},
      {"an empty file", "/doc/new", {{"account", "1"}, {"csrf", csrf}, {"file", "", std::string("")}}, "", cookies,
       303, "/account?id=1"},
      {"no offer", "/offers/doc/new", {{"csrf", csrf}, file}, "", cookies, 303, "/offers/edit?id=0"},
      {"an offer id with a sign", "/offers/doc/new", {{"offer", "-5"}, {"csrf", csrf}, file}, "", cookies, 303,
       "/offers/edit?id=0"},
      {"an offer that does not exist", "/offers/doc/new", {{"offer", "77"}, {"csrf", csrf}, file}, "", cookies, 303,
       "/offers/edit?id=77"},
      {"a removed offer", "/offers/doc/new", {{"offer", "6"}, {"csrf", csrf}, file}, "", cookies, 303,
       "/offers/edit?id=6"},
      {"an empty disclosure", "/offers/doc/new", {{"offer", "5"}, {"csrf", csrf}, {"file", "", std::string("x")}},
       "", cookies, 303, "/offers/edit?id=5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = c.parts.empty() ? "account=1&csrf=" + csrf : multipart_body(c.parts);
    const Reply r = request("POST", c.path, c.cookies, body, c.type_line.empty() && !c.parts.empty()
                                                                  ? multipart_type_line()
                                                                  : c.type_line);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 303) {
      EXPECT_EQ(r.location(), c.location);
    } else {
      EXPECT_NE(r.body.find(c.location), std::string::npos) << r.body;
    }
  }
  EXPECT_EQ(db().text("SELECT count(*) FROM documents"), "0");
  EXPECT_TRUE(uploads_folder().empty());
  EXPECT_EQ(log_text().find("stored for"), std::string::npos);
}

TEST_F(Documents, AFileOverThirtyMebibytesIsRefusedWithTooLargeFromEitherAction) {
  const std::string over(kLargestFile + 1, 'x');
  for (const auto& [path, owner] : {std::pair{"/doc/new", FormPart{"account", "1"}},
                                    std::pair{"/offers/doc/new", FormPart{"offer", "5"}}}) {
    SCOPED_TRACE(path);
    const Reply r = post_multipart(path, {owner, {"csrf", csrf_token()}, {"file", over, std::string("big.bin")}},
                                   cookies);
    EXPECT_EQ(r.status, 413);
    EXPECT_NE(r.body.find("<title>Too large &middot; Varnholt</title>"), std::string::npos);
    EXPECT_NE(r.body.find("<a href=/accounts aria-current=page>Accounts</a>"), std::string::npos);
    EXPECT_NE(r.body.find("<p class=lead>That file is over 30 MB, the most Varnholt keeps in one upload.</p>"),
              std::string::npos);
  }
  EXPECT_EQ(db().text("SELECT count(*) FROM documents"), "0");
  EXPECT_TRUE(uploads_folder().empty());
}

TEST_F(Documents, ADocumentIsStoredDownloadedWholeAndRemovedWithItsOwnFile) {
  const std::string bytes = file_bytes(300'000);
  const Reply up = upload_document(bytes, "Terms.PDF", "Bonus terms");
  ASSERT_EQ(up.status, 303);
  EXPECT_EQ(up.location(), "/account?id=1");
  const std::string name = stored_names();
  EXPECT_TRUE(std::regex_match(name, std::regex("a1-[0-9a-f]{16}\\.PDF"))) << name;
  EXPECT_EQ(db().text("SELECT account_id, offer_id, label, uploaded_on, size_bytes, is_deleted FROM documents"),
            "1|0|Bonus terms|2025-01-02|300000|0");
  EXPECT_TRUE(uploaded(name) == bytes);
  EXPECT_NE(log_text().find(" | document stored for account 1 "), std::string::npos);

  // A download without a csrf cookie makes a token but sends no cookie.
  const Reply down = get("/doc?name=" + name, session_for(1));
  EXPECT_EQ(down.status, 200);
  EXPECT_EQ(down.headers("Content-Disposition"), std::vector<std::string>{"attachment; filename=\"" + name + "\""});
  EXPECT_EQ(down.header("Cache-Control"), "no-store");
  EXPECT_EQ(down.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_TRUE(down.headers("Set-Cookie").empty());
  EXPECT_TRUE(down.body == bytes);

  // A second document, and a removal form that names its file: only the
  // file of the row removed goes.
  ASSERT_EQ(upload_document("second", "b.txt").status, 303);
  const std::string second = db().text("SELECT file_name FROM documents WHERE id = 2");
  const Reply removed = request("POST", "/doc/delete", cookies,
                                "csrf=" + csrf_token() + "&account=1&id=1&name=" + second);
  EXPECT_EQ(removed.status, 303);
  EXPECT_EQ(removed.location(), "/account?id=1");
  EXPECT_EQ(db().text("SELECT id, is_deleted FROM documents ORDER BY id"), "1|1|2|0");
  EXPECT_EQ(uploads_folder(), std::vector<std::string>{second});
  EXPECT_NE(log_text().find(" | document removed, id 1 "), std::string::npos);
  EXPECT_EQ(get("/doc?name=" + name, cookies).location(), "/accounts");

  // Its file gone from the folder, a live document answers Missing file.
  fs::remove(fs::path(folder.path) / "uploads" / second);
  const Reply missing = get("/doc?name=" + second, cookies);
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("<p class=lead>Varnholt has a record of this document, but the file is missing from "
                              "its uploads folder.</p>"),
            std::string::npos);
  for (const char* target : {"/doc", "/doc?name=", "/doc?name=a1-0000000000000000.pdf"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(get(target, cookies).location(), "/accounts");
  }
}

TEST_F(Documents, ADisclosureIsStoredAndRemovedForItsOffer) {
  const Reply up = post_multipart(
      "/offers/doc/new",
      {{"offer", "5"}, {"csrf", csrf_token()}, {"uploaded_on", "when"}, {"file", "terms", std::string("t.html")}},
      cookies);
  ASSERT_EQ(up.status, 303);
  EXPECT_EQ(up.location(), "/offers/edit?id=5");
  const std::string name = stored_names();
  EXPECT_TRUE(std::regex_match(name, std::regex("o5-[0-9a-f]{16}\\.html"))) << name;
  // No label typed: the client's file name; the date is kept as typed.
  EXPECT_EQ(db().text("SELECT account_id, offer_id, label, uploaded_on, size_bytes FROM documents"),
            "0|5|t.html|when|5");
  EXPECT_NE(log_text().find(" | disclosure stored for offer 5 "), std::string::npos);
  EXPECT_EQ(get("/doc?name=" + name, cookies).body, "terms");

  const Reply removed = request("POST", "/offers/doc/delete", cookies, "csrf=" + csrf_token() + "&offer=5&id=1");
  EXPECT_EQ(removed.status, 303);
  EXPECT_EQ(removed.location(), "/offers/edit?id=5");
  EXPECT_TRUE(uploads_folder().empty());
  EXPECT_NE(log_text().find(" | disclosure removed, id 1 "), std::string::npos);
}

TEST_F(Documents, TheStoredNameKeepsOnlyASafeExtensionAndTheLabelDefaultsToTheFileName) {
  const struct {
    std::string file_name;
    std::string extension;
    std::string label;
  } cases[] = {
      {"scan.PDF", ".PDF", "scan.PDF"},
      {"archive.tar.gz", ".gz", "archive.tar.gz"},
      {"noextension", "", "noextension"},
      {"long.abcdefghi", "", "long.abcdefghi"},
      {"eight.abcdefgh", ".abcdefgh", "eight.abcdefgh"},
      {"dash.p-f", "", "dash.p-f"},
      {"dot.", "", "dot."},
      {"", "", ""},
      {std::string(600, 'n'), "", std::string(511, 'n')},
      // Cut before a character, never inside one.
      {std::string(510, 'n') + "\xc3\xa9" + "tail", "", std::string(510, 'n')},
  };
  int64_t id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name.substr(0, 40));
    ASSERT_EQ(upload_document("x", c.file_name).status, 303);
    ++id;
    const std::string name = db().text("SELECT file_name FROM documents WHERE id = " + std::to_string(id));
    EXPECT_EQ(name.substr(19), c.extension);
    EXPECT_EQ(db().text("SELECT label FROM documents WHERE id = " + std::to_string(id)), c.label);
  }
}

TEST_F(Documents, AWriteTheDatabaseRefusesKeepsNoFileAndLogsNothing) {
  db().run("CREATE TRIGGER refuse_documents BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const Reply r = upload_document("bytes");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.find("The database refused this change, so it was not saved."), std::string::npos);
  EXPECT_TRUE(uploads_folder().empty());
  EXPECT_EQ(log_text().find("stored for"), std::string::npos);

  db().run("DROP TRIGGER refuse_documents");
  ASSERT_EQ(upload_document("bytes").status, 303);
  const std::string name = stored_names();
  // A removal deletes the file before it marks the row: the page says the
  // file went and the document is still listed; a removal again, its file
  // already gone, changes nothing while the database refuses.
  db().run("CREATE TRIGGER refuse_removal BEFORE UPDATE ON documents BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const struct {
    const char* path;
    std::string page;
  } removals[] = {
      {"/doc/delete",
       "<p class=msg>The database refused part of this change, so only part of it was saved.</p>"
       "<p>The document&#39;s file was deleted from the uploads folder.</p><p>The document is still listed, without "
       "its file. Remove it again to take it off the list.</p><p><a class=button href=/account?id=1>Back to the "
       "account</a></p>"},
      {"/offers/doc/delete", "The database refused this change, so it was not saved."},
  };
  for (const auto& removal : removals) {
    SCOPED_TRACE(removal.path);
    const Reply removed = request("POST", removal.path, cookies, "csrf=" + csrf_token() + "&account=1&offer=5&id=1");
    EXPECT_EQ(removed.status, 500);
    EXPECT_NE(removed.body.find(removal.page), std::string::npos) << removed.body;
    EXPECT_TRUE(uploads_folder().empty());
    EXPECT_EQ(db().text("SELECT is_deleted FROM documents"), "0");
    EXPECT_EQ(log_text().find("removed, id"), std::string::npos);
  }
  EXPECT_EQ(get("/doc?name=" + name, cookies).status, 404);
  db().run("DROP TRIGGER refuse_removal");
  EXPECT_EQ(request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&account=1&id=1").location(),
            "/account?id=1");
  EXPECT_EQ(db().text("SELECT is_deleted FROM documents"), "1");
  EXPECT_NE(log_text().find(" | document removed, id 1 "), std::string::npos);
}

// A file whose row the database refused is deleted again; when the folder
// will not let it go, the page says that it stayed, and under which name.
TEST_F(Documents, AFileTheFolderWillNotDeleteAfterItsRowWasRefusedIsSaidToHaveStayed) {
  db().run("CREATE TRIGGER refuse_documents BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const struct {
    const char* what;
    std::string path;
    FormPart owner;
    std::string back;
  } forms[] = {
      {"a document", "/doc/new", {"account", "1"}, "<a class=button href=/account?id=1>Back to the account</a>"},
      {"a disclosure", "/offers/doc/new", {"offer", "5"},
       "<a class=button href=/offers/edit?id=5>Back to the offer</a>"},
  };
  for (const auto& form : forms) {
    SCOPED_TRACE(form.what);
    const std::string log_before = log_text();
    fail_file_call(FileCall::kRemove, 1);
    const Reply r = post_multipart(
        form.path, {form.owner, {"csrf", csrf_token()}, {"file", "kept bytes", std::string("s.pdf")}}, cookies);
    EXPECT_EQ(r.status, 500);
    const std::vector<std::string> files = uploads_folder();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(uploaded(files[0]), "kept bytes");
    EXPECT_NE(r.body.find("<title>Partly saved &middot; Varnholt</title>"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("<p>The file stayed in the uploads folder, as " + files[0] +
                          ": Varnholt could not delete it again.</p><p>No document lists that file, so no page "
                          "shows it. It can be deleted from the folder by hand.</p><p>" + form.back + "</p>"),
              std::string::npos)
        << r.body;
    EXPECT_EQ(db().text("SELECT count(*) FROM documents"), "0");
    EXPECT_EQ(log_text(), log_before);
    fs::remove(uploads_dir() / files[0]);
  }
}

// The two upload forms, and what the page that refuses one shows of its owner.
struct UploadForm {
  const char* what;
  std::string path;
  FormPart owner;
  std::string nav;   // the part of the site marked current
  std::string back;  // the button back to the owner's page
  std::string done;  // where a stored upload goes
};
const UploadForm kUploadForms[] = {
    {"a document on the account page", "/doc/new", {"account", "1"},
     "<a href=/accounts aria-current=page>Accounts</a>",
     "<p><a class=button href=/account?id=1>Back to the account</a></p>", "/account?id=1"},
    {"a disclosure on the offer edit page", "/offers/doc/new", {"offer", "5"},
     "<a href=/offers aria-current=page>Offers</a>",
     "<p><a class=button href=/offers/edit?id=5>Back to the offer</a></p>", "/offers/edit?id=5"},
};

class UploadsFolderRefusals : public Documents {
 protected:
  Reply upload(const UploadForm& form) {
    return post_multipart(
        form.path, {form.owner, {"csrf", csrf_token()}, {"file", "new bytes", std::string("s.pdf")}}, cookies);
  }
  // What a refused upload leaves as it was: the rows, the folder and the log.
  std::string kept() const {
    std::vector<std::string> files = uploads_folder();
    std::sort(files.begin(), files.end());
    std::string folder_text;
    for (const std::string& f : files) folder_text += f + ",";
    return db().text("SELECT group_concat(id || ':' || file_name || ':' || is_deleted, ',') FROM documents") +
           "\n" + std::to_string(files.size()) + " files: " + folder_text + "\n" + log_text();
  }
  // The page of an upload refused: by a folder that is full, by a disk with
  // no room, or by a folder that cannot be used, which names the folder and
  // the restart; each page shows its own text and neither of the others.
  void expect_not_stored(const Reply& r, const UploadForm& form, const std::string& text) const {
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("X-Host-Refusal"), "");
    EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos);
    EXPECT_NE(r.body.find(text + form.back), std::string::npos) << r.body;
    for (const std::string* other : {&kFullFolder, &kNoRoomOnDisk, &kUnusableFolder})
      if (*other != text) {
        EXPECT_EQ(r.body.find(*other), std::string::npos) << r.body;
      }
    EXPECT_NE(r.body.find(form.nav), std::string::npos);
  }
  void expect_not_stored(const Reply& r, const UploadForm& form) const { expect_not_stored(r, form, kFullFolder); }
  void expect_folder_refused(const Reply& r, const UploadForm& form) const {
    expect_not_stored(r, form, kUnusableFolder);
  }

  const std::string kFullFolder =
      "<p class=lead>The uploads folder did not take this file, so it was not saved.</p>"
      "<p>The folder holds at most 2,000 files and 512 MB in all; when it holds as much as it can, removing a "
      "document makes room.</p>";
  const std::string kNoRoomOnDisk =
      "<p class=lead>The disk has no room for this file, so nothing was saved.</p>"
      "<p>Once there is room on the disk that holds the uploads folder beside Varnholt, try once more.</p>";
  const std::string kUnusableFolder =
      "<p class=lead>The uploads folder could not be changed, so this file was not saved.</p>"
      "<p>It is the folder named uploads beside Varnholt, which Varnholt must be able to read and change. Once it "
      "can, restart Varnholt and try once more.</p>";
};

TEST_F(UploadsFolderRefusals, WithTwoThousandFilesAnUploadIsRefusedUntilADocumentIsRemoved) {
  ASSERT_EQ(upload_document("first").status, 303);
  fill_uploads_folder(1'999);
  ASSERT_EQ(uploads_folder().size(), 2'000u);
  for (const UploadForm& form : kUploadForms) {
    SCOPED_TRACE(form.what);
    const std::string before = kept();
    expect_not_stored(upload(form), form);
    EXPECT_EQ(kept(), before);

    // Removing a document through its own form makes room for the upload.
    const std::string live = db().text("SELECT max(id) FROM documents WHERE is_deleted = 0");
    ASSERT_EQ(request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&account=1&id=" + live).status, 303);
    const Reply stored = upload(form);
    EXPECT_EQ(stored.status, 303);
    EXPECT_EQ(stored.location(), form.done);
    const std::string name = db().text("SELECT file_name FROM documents WHERE id = (SELECT max(id) FROM documents)");
    EXPECT_EQ(uploaded(name), "new bytes");
    EXPECT_EQ(uploads_folder().size(), 2'000u);
  }
  EXPECT_EQ(db().text("SELECT count(*) || ' rows, ' || sum(is_deleted = 0) || ' live' FROM documents"),
            "3 rows, 1 live");
}

// A folder at its quota is full; a disk with no room for the file (the file
// system full, or its owner's quota on it reached) says so, and needs no
// restart; any other write the disk refuses is no lack of room, and names the
// folder to put right instead. Once the cause has passed, the next upload is
// stored, the program still running.
TEST_F(UploadsFolderRefusals, AFullFolderAFullDiskAndAWriteTheDiskRefusesEachGetTheirOwnPage) {
  ASSERT_EQ(upload_document("first").status, 303);
  const fs::path full = uploads_dir() / "full.bin";
  // The store writes through this temporary file: while a folder of its name
  // stands there, no write reaches the disk.
  const fs::path temporary = uploads_dir() / ".part-0.tmp";
  const struct {
    const char* what;
    std::function<void()> make;
    std::function<void()> undo;
    const std::string& page;
  } refusals[] = {
      {"the folder's bytes at its quota",
       [&] {
         std::ofstream{full};
         fs::resize_file(full, 536'870'912);  // sparse: no disk is used
       },
       [&] { fs::remove(full); }, kFullFolder},
      {"no room on the disk for the file's bytes", [] { fail_file_call(FileCall::kWrite, 1, ENOSPC); }, [] {},
       kNoRoomOnDisk},
      {"no room on the disk for a new file", [] { fail_file_call(FileCall::kCreate, 1, ENOSPC); }, [] {},
       kNoRoomOnDisk},
      {"the owner's quota on the disk reached", [] { fail_file_call(FileCall::kFlush, 1, EDQUOT); }, [] {},
       kNoRoomOnDisk},
      {"a write the disk refuses", [&] { fs::create_directory(temporary); }, [&] { fs::remove(temporary); },
       kUnusableFolder},
      {"a file write that fails part way", [] { fail_file_call(FileCall::kWrite, 1); }, [] {}, kUnusableFolder},
      {"a folder sync that fails", [] { fail_file_call(FileCall::kFolderSync, 1); }, [] {}, kUnusableFolder},
  };
  for (const auto& refusal : refusals)
    for (const UploadForm& form : kUploadForms) {
      SCOPED_TRACE(std::string(refusal.what) + ", " + form.what);
      refusal.make();
      const std::string before = kept();
      expect_not_stored(upload(form), form, refusal.page);
      fail_no_file_call();
      EXPECT_EQ(kept(), before);
      refusal.undo();
      EXPECT_EQ(upload(form).location(), form.done);
    }
  EXPECT_EQ(db().text("SELECT count(*) FROM documents"), "15");
}

// An uploads folder that is a file when the store first looks: every
// request that needs the store gets a page that says so, with nothing
// written or logged; once it is a folder again, after a restart, each works.
TEST_F(UploadsFolderRefusals, AnUploadsFolderThatIsAFileGetsEveryRequestItsPage) {
  const std::string document = "a1-0123456789abcdef.pdf", disclosure = "o5-0123456789abcdef.txt";
  db().run("INSERT INTO documents (id, account_id, offer_id, file_name, label, size_bytes) VALUES (1, 1, 0, '" +
           document + "', 'Terms', 5), (2, 0, 5, '" + disclosure + "', 'Disclosure', 5)");
  std::ofstream(uploads_dir()) << "not a folder";
  const std::string folder_page =
      "<p>It is the folder named uploads beside Varnholt, which Varnholt must be able to read and change. Once it "
      "can, restart Varnholt and try once more.</p>";
  const std::string not_read = "<title>Not downloaded &middot; Varnholt</title>";
  const std::string read_lead =
      "<p class=lead>The uploads folder could not be read, so this file was not downloaded.</p>" + folder_page;
  const std::string not_removed = "<title>Not removed &middot; Varnholt</title>";
  const std::string removed_lead =
      "<p class=lead>The uploads folder could not be changed, so nothing was removed.</p>" + folder_page;
  const struct {
    const char* what;
    std::function<Reply()> send;
    std::vector<std::string> page;  // texts of the page, in order
    std::string after;              // the answer once the folder is back
  } requests[] = {
      {"a download of a document", [&] { return get("/doc?name=" + document, cookies); },
       {not_read, "<a href=/accounts aria-current=page>Accounts</a>", read_lead}, "200"},
      {"a download of a disclosure", [&] { return get("/doc?name=" + disclosure, cookies); },
       {not_read, read_lead}, "200"},
      {"a document's removal",
       [&] { return request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&account=1&id=1"); },
       {not_removed, "<a href=/accounts aria-current=page>Accounts</a>",
        removed_lead + "<p><a class=button href=/account?id=1>Back to the account</a></p>"},
       "303 /account?id=1"},
      {"a disclosure's removal",
       [&] { return request("POST", "/offers/doc/delete", cookies, "csrf=" + csrf_token() + "&offer=5&id=2"); },
       {not_removed, "<a href=/offers aria-current=page>Offers</a>",
        removed_lead + "<p><a class=button href=/offers/edit?id=5>Back to the offer</a></p>"},
       "303 /offers/edit?id=5"},
  };
  const std::string before = kept();
  for (const UploadForm& form : kUploadForms) {
    SCOPED_TRACE(form.what);
    expect_folder_refused(upload(form), form);
  }
  for (const auto& rq : requests) {
    SCOPED_TRACE(rq.what);
    const Reply r = rq.send();
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.header("X-Host-Refusal"), "");
    size_t at = 0;
    for (const std::string& text : rq.page) {
      at = r.body.find(text, at);
      EXPECT_NE(at, std::string::npos) << text << "\n" << r.body;
    }
  }
  EXPECT_EQ(kept(), before);
  EXPECT_TRUE(fs::is_regular_file(uploads_dir()));

  fs::remove(uploads_dir());
  fs::create_directory(uploads_dir());
  std::ofstream(uploads_dir() / document) << "first";
  std::ofstream(uploads_dir() / disclosure) << "other";
  host::stores_setup(folder.path.c_str());
  for (const auto& rq : requests) {
    SCOPED_TRACE(rq.what);
    const Reply r = rq.send();
    EXPECT_EQ(std::to_string(r.status) + (r.status == 303 ? " " + r.location() : ""), rq.after);
  }
  EXPECT_EQ(db().text("SELECT group_concat(is_deleted) FROM documents"), "1,1");
  EXPECT_TRUE(uploads_folder().empty());
}

// A download the folder refuses part way through leaves the part it read in
// the uploads transfer area only until the next request begins.
TEST_F(Documents, ADownloadRefusedPartWayLeavesNoPartOfTheFileOnceTheNextRequestBegins) {
  const std::string head = "head of the file 7Hq-ZrW2 ";
  ASSERT_EQ(upload_document(head + file_bytes(200'000)).status, 303);
  const std::string name = stored_names();
  const Region transfer = web_layout::kApplication.upload_transfer;
  const auto in_transfer_area = [&] {
    const auto* bytes = reinterpret_cast<const char*>(mem().bytes(transfer.offset, transfer.size));
    return memmem(bytes, transfer.size, head.data(), head.size()) != nullptr;
  };
  EXPECT_EQ(get("/accounts", cookies).status, 200);
  ASSERT_FALSE(in_transfer_area());

  fail_file_call(FileCall::kRead, 1);
  const Reply refused = get("/doc?name=" + name, cookies);
  EXPECT_EQ(refused.status, 500);
  EXPECT_NE(refused.body.find("<title>Not downloaded &middot; Varnholt</title>"), std::string::npos);
  EXPECT_EQ(refused.body.find(head), std::string::npos);
  EXPECT_EQ(get("/accounts", cookies).status, 200);
  EXPECT_FALSE(in_transfer_area());
  // The file is whole in the folder and comes back once the folder reads.
  EXPECT_EQ(get("/doc?name=" + name, cookies).body.substr(0, head.size()), head);
}

// The store keeps the uploads folder it opened at its first use until the
// next start, and asks it only while it is still the folder at its path.
// Deleted and made anew, or renamed away with a new one in its place (its
// files copied in or not), it is no longer: an upload, a download and a
// removal each name the folder and the restart, and change nothing in
// either folder. Once restarted, the store uses the folder that is there.
TEST_F(UploadsFolderRefusals, AnUploadsFolderReplacedWhileTheProgramRunsIsToldUntilARestart) {
  const fs::path away = fs::path(folder.path) / "uploads-old";
  const struct {
    const char* what;
    std::function<void(const std::string& name)> replace;
    std::string download_after;  // once restarted
  } cases[] = {
      {"deleted and made anew",
       [&](const std::string&) {
         fs::remove_all(uploads_dir());
         fs::create_directory(uploads_dir());
       },
       "404"},
      {"renamed away, a new one made in its place",
       [&](const std::string&) {
         fs::rename(uploads_dir(), away);
         fs::create_directory(uploads_dir());
       },
       "404"},
      {"renamed away, its files copied into a new one",
       [&](const std::string& name) {
         fs::rename(uploads_dir(), away);
         fs::create_directory(uploads_dir());
         fs::copy(away / name, uploads_dir() / name);
       },
       "200 first"},
  };
  const auto away_files = [&] {
    std::string text;
    if (fs::is_directory(away))
      for (const auto& e : fs::directory_iterator(away)) text += e.path().filename().string() + " ";
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(upload_document("first").status, 303);
    const std::string id = db().text("SELECT max(id) FROM documents");
    const std::string name = db().text("SELECT file_name FROM documents WHERE id = " + id);
    c.replace(name);
    const std::string before = kept() + "\n" + away_files();
    for (const UploadForm& form : kUploadForms) {
      SCOPED_TRACE(form.what);
      expect_folder_refused(upload(form), form);
    }
    const Reply download = get("/doc?name=" + name, cookies);
    EXPECT_EQ(download.status, 500);
    EXPECT_NE(download.body.find("<title>Not downloaded &middot; Varnholt</title>"), std::string::npos);
    const Reply removal = request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&account=1&id=" + id);
    EXPECT_EQ(removal.status, 500);
    EXPECT_NE(removal.body.find("<title>Not removed &middot; Varnholt</title>"), std::string::npos);
    EXPECT_EQ(kept() + "\n" + away_files(), before);

    host::stores_setup(folder.path.c_str());
    const Reply after = get("/doc?name=" + name, cookies);
    EXPECT_EQ(std::to_string(after.status) + (after.status == 200 ? " " + after.body : ""), c.download_after);
    EXPECT_EQ(request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&account=1&id=" + id).location(),
              "/account?id=1");
    EXPECT_EQ(upload(kUploadForms[0]).location(), kUploadForms[0].done);
    EXPECT_EQ(uploads_folder().size(), 1u);
    EXPECT_EQ(db().text("SELECT count(*) FROM documents WHERE is_deleted = 0"), "1");
    fs::remove_all(away);
    fs::remove_all(uploads_dir());
    db().run("UPDATE documents SET is_deleted = 1");
    host::stores_setup(folder.path.c_str());
  }
}

// The download serves a live document of a live account, or of a live offer
// for a disclosure; any other answers as a name that names no document does.
TEST_F(Documents, ADownloadServesOnlyALiveDocumentOfALiveAccountOrOffer) {
  const struct {
    const char* what;
    int64_t account_id;
    int64_t offer_id;
    int is_deleted;
    bool served;
  } cases[] = {
      {"a live document of a live account", 1, 0, 0, true},
      {"a live document of a live account on a removed offer", 1, 6, 0, true},
      {"a removed document", 1, 0, 1, false},
      {"a document of a removed account", 2, 0, 0, false},
      {"a document of an account that does not exist", 99, 0, 0, false},
      {"a disclosure of a live offer", 0, 5, 0, true},
      {"a removed disclosure", 0, 5, 1, false},
      {"a disclosure of a removed offer", 0, 6, 0, false},
      {"a disclosure of an offer that does not exist", 0, 77, 0, false},
  };
  fs::create_directory(uploads_dir());
  const Reply none = get("/doc?name=a1-ffffffffffffffff.pdf", cookies);
  ASSERT_EQ(none.status, 303);
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "d" + std::to_string(++id) + "-0123456789abcdef.pdf";
    db().run("INSERT INTO documents (id, account_id, offer_id, file_name, size_bytes, is_deleted) VALUES (" +
             std::to_string(id) + ", " + std::to_string(c.account_id) + ", " + std::to_string(c.offer_id) + ", '" +
             name + "', 5, " + std::to_string(c.is_deleted) + ")");
    std::ofstream(uploads_dir() / name) << "bytes";
    const Reply r = get("/doc?name=" + name, cookies);
    if (c.served) {
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.body, "bytes");
    } else {
      EXPECT_EQ(r.status, none.status);
      EXPECT_EQ(r.location(), none.location());
      EXPECT_EQ(r.body, none.body);
    }
  }
}

TEST_F(Documents, ARemovalOfNoDocumentDeletesNoFile) {
  ASSERT_EQ(upload_document("bytes").status, 303);
  const std::string name = stored_names();
  // Id 0 writes and logs nothing; an id of no row deletes no file.
  EXPECT_EQ(request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&account=1&id=0&name=" + name)
                .location(),
            "/account?id=1");
  EXPECT_EQ(log_text().find("removed"), std::string::npos);
  EXPECT_EQ(request("POST", "/doc/delete", cookies, "csrf=" + csrf_token() + "&id=9&name=" + name).location(),
            "/account?id=0");
  EXPECT_EQ(uploads_folder(), std::vector<std::string>{name});
  EXPECT_EQ(db().text("SELECT is_deleted FROM documents"), "0");
  // A stale form is refused before anything.
  EXPECT_EQ(request("POST", "/doc/delete", cookies, "csrf=" + std::string(64, 'f') + "&id=1").status, 403);
  EXPECT_EQ(db().text("SELECT is_deleted FROM documents"), "0");
  // A document or disclosure already removed, whose file is still in the
  // folder (put back by hand, or left by an earlier build): removing it again
  // deletes no file.
  db().run("INSERT INTO documents (id, account_id, offer_id, file_name, size_bytes, is_deleted) VALUES (2, 1, 0, '" +
           name + "', 5, 1), (3, 0, 5, '" + name + "', 5, 1)");
  for (const auto& [path, fields] : {std::pair{"/doc/delete", "&account=1&id=2"},
                                     std::pair{"/offers/doc/delete", "&offer=5&id=3"}}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(request("POST", path, cookies, "csrf=" + csrf_token() + fields).status, 303);
    EXPECT_EQ(uploads_folder(), std::vector<std::string>{name});
    EXPECT_EQ(uploaded(name), "bytes");
  }
}

}  // namespace
}  // namespace vh::test
