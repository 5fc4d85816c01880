// Documents and disclosures: files kept beside the records, an account's
// documents and an offer's disclosures (the offer's full terms as a file).
// Each is a documents row and a file of its own in the uploads store, under a
// name made here: "a" and the account id or "o" and the offer id, "-", 16
// random hex characters and the client's extension when it is a safe one.
//
// Routes:
//   POST "/doc/new"            handle_document_add       multipart: account, csrf, label, uploaded_on, offer_id, file
//   GET  "/doc"                handle_document_download  query: name
//   POST "/doc/delete"         handle_document_delete    csrf, account, id
//   POST "/offers/doc/new"     handle_disclosure_add     multipart: offer, csrf, label, uploaded_on, file
//   POST "/offers/doc/delete"  handle_disclosure_delete  csrf, offer, id
// Statements: R37 (the account an upload names), R40 (the offer a document
// names, one of that account's), R9 (the offer a disclosure is for), R43 (a
// live document of a live account or offer, by its stored name), R11 (a
// document by id, whose own row names the file a removal deletes), W70
// (store a document), W71 (remove a document).
//
// The file is stored before its row; when the row cannot be written the file
// is deleted again, so no file outlives a refused upload, and a file the
// store will not delete again is told as left in the folder. A removal
// deletes the file its row names, never one the form names, before it marks
// the row removed, so that no removed row leaves its file behind. Whatever
// the uploads store refuses is answered with a page that says so, and writes
// nothing: a folder that is full, in files or in bytes, says what it holds
// and that a removal makes room; a disk with no room for the file says so;
// any other refusal (not a folder it can use, one no longer at its path, or
// its disk failing) names the folder and the restart.
#include <optional>

#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr TextField kLabel{"label", kShortTextBytes, "Label"};
constexpr TextField kUploadedOn{"uploaded_on", kShortTextBytes, "Uploaded on"};
constexpr TextField kSavedOn{"uploaded_on", kShortTextBytes, "Saved on"};
constexpr TextField kDownloadName{"name", kShortTextBytes, "Name"};

constexpr std::string_view kTooLargeTitle = "Too large";
constexpr std::string_view kTooLargeUpload =
    "<p class=lead>That file is over 30 MB, the most Varnholt keeps in one upload.</p>";
constexpr std::string_view kTooLargeAnswer = "<p class=lead>That file does not fit in one response.</p>";
constexpr std::string_view kMissingTitle = "Missing file";
constexpr std::string_view kMissingText =
    "<p class=lead>Varnholt has a record of this document, but the file is missing from its uploads "
    "folder.</p>";

// A download or a removal the uploads store refused.
constexpr std::string_view kNotReadTitle = "Not downloaded";
constexpr std::string_view kNotReadLead =
    "<p class=lead>The uploads folder could not be read, so this file was not downloaded.</p>";
constexpr std::string_view kNotRemovedTitle = "Not removed";
constexpr std::string_view kNotRemovedLead =
    "<p class=lead>The uploads folder could not be changed, so nothing was removed.</p>";
// A removal whose file was deleted and whose row the database then refused.
constexpr std::string_view kFileDeleted = "The document's file was deleted from the uploads folder.";
constexpr std::string_view kStillListed =
    "The document is still listed, without its file. Remove it again to take it off the list.";

constexpr std::string_view kNotStoredTitle = "Not saved";
constexpr std::string_view kNotStoredLead =
    "<p class=lead>The uploads folder did not take this file, so it was not saved.</p>";
constexpr std::string_view kNotChangedLead =
    "<p class=lead>The uploads folder could not be changed, so this file was not saved.</p>";
// An upload whose row the database refused, and whose file the store then
// would not delete again.
constexpr std::string_view kFileStayed = "The file stayed in the uploads folder, as ";
constexpr std::string_view kFileStayedEnd = ": Varnholt could not delete it again.";
constexpr std::string_view kNotListed =
    "No document lists that file, so no page shows it. It can be deleted from the folder by hand.";
// Around the folder's file count and its size in MB.
constexpr std::string_view kFolderHolds = "<p>The folder holds at most ";
constexpr std::string_view kFilesAnd = " files and ";
constexpr std::string_view kMakeRoom =
    " MB in all; when it holds as much as it can, removing a document makes room.</p>";
constexpr uint64_t kBytesPerMegabyte = 1'048'576;
// A file the disk had no room for: once room is made, the next upload is
// stored, with no restart.
constexpr std::string_view kNoRoomOnDiskLead = "<p class=lead>The disk has no room for this file, so nothing was saved.</p>";
constexpr std::string_view kMakeRoomOnDisk =
    "<p>Once there is room on the disk that holds the uploads folder beside Varnholt, try once more.</p>";

constexpr std::string_view kDocumentStored = "document stored for account ";
constexpr std::string_view kDisclosureStored = "disclosure stored for offer ";
constexpr std::string_view kDocumentRemoved = "document removed, id ";
constexpr std::string_view kDisclosureRemoved = "disclosure removed, id ";

constexpr std::string_view kOfferEditPath = "/offers/edit?id=";
// The way back from a page that refused an upload: its owner's page.
constexpr PageLink kBackToAccount{"Back to the account", "/account?id="};
constexpr PageLink kBackToOffer{"Back to the offer", kOfferEditPath};
constexpr int64_t kStatusTooLarge = 413;

// A label taken from the client's file name keeps one byte less than the
// label field takes.
constexpr uint64_t kFileNameLabelBytes = kShortTextBytes - 1;
// The random characters of a stored name, and the longest safe extension.
constexpr uint64_t kNameRandomChars = 16;
constexpr uint64_t kExtensionCharsMax = 8;

// Columns of the statements read here.
constexpr uint64_t kOfferIsDeleted = 17;   // R9
constexpr uint64_t kDocumentFileName = 3;  // R11
constexpr uint64_t kDocumentIsDeleted = 7;  // R11

bool is_ascii_alnum(uint8_t b) { return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z'); }

// "." and the text after the last "." of the client's file name when that
// text is 1 to 8 ASCII letters or digits; else nothing.
Bytes safe_extension(const Page& p, Bytes file_name) {
  const uint8_t* name = p.memory().bytes(file_name.address, file_name.length);
  uint64_t dot = file_name.length;
  while (dot > 0 && name[dot - 1] != '.') --dot;
  if (dot == 0) return {};
  const uint64_t chars = file_name.length - dot;
  if (chars < 1 || chars > kExtensionCharsMax) return {};
  for (uint64_t i = dot; i < file_name.length; ++i)
    if (!is_ascii_alnum(name[i])) return {};
  return {file_name.address + dot - 1, chars + 1};
}

// The stored name: the prefix and the owner's id, "-", 16 random hex
// characters and the safe extension.
Bytes stored_name(Page& p, std::string_view prefix, int64_t owner_id, Bytes client_file_name) {
  const Bytes token = p.new_token();
  return p.join({prefix, Decimal{owner_id}, "-", Bytes{token.address, kNameRandomChars},
                 safe_extension(p, client_file_name)});
}

Answer too_large(Page& p, std::string_view text, int64_t status) {
  p.begin(kTooLargeTitle, Nav::kAccounts);
  p.html(text);
  return p.end(status);
}

// The record a document belongs to, for the pages that answer for it: its
// part of the site, and the button back to its page.
struct Owner {
  int64_t id;
  Nav nav;
  PageLink page;  // its path, followed by id

  PageLink back() const { return {page.label, page.path, id}; }
};

// What one upload form stores, once its owner is known to exist.
struct Upload {
  int64_t account_id;  // 0 for a disclosure
  int64_t offer_id;
  std::string_view name_prefix;  // "a" for a document, "o" for a disclosure
  Owner owner;
  Text label;
  Text uploaded_on;
  std::string_view log_text;
};

// The page of a file the uploads store did not take: nothing was written.
// A folder that is full says what it holds at most; a disk with no room says
// so; any other refusal names the folder that must be put right.
Answer not_stored(Page& p, const Upload& u, UploadAnswer answer) {
  if (answer == UploadAnswer::kDiskFull) {
    p.begin(kNotStoredTitle, u.owner.nav);
    p.html(kNoRoomOnDiskLead);
    p.html(kMakeRoomOnDisk);
  } else if (answer == UploadAnswer::kFull) {
    p.begin(kNotStoredTitle, u.owner.nav);
    p.html(kNotStoredLead);
    p.html(kFolderHolds);
    p.grouped(kUploadsStoreFilesMax);
    p.html(kFilesAnd);
    p.grouped(kUploadsStoreQuotaBytes / kBytesPerMegabyte);
    p.html(kMakeRoom);
  } else {
    p.folder_refused(kNotStoredTitle, kNotChangedLead, kUploadsStoreFolder, u.owner.nav);
  }
  p.buttons({u.owner.back()});
  return p.end(kStatusServerError);
}

// The answer to a stored file whose row the database refused: the file is
// deleted again, and when the store will not, the page says it stayed.
Answer row_refused(Page& p, const Upload& u, Bytes name) {
  if (p.upload_delete(name) != UploadAnswer::kRefused) return p.write_refused();
  return p.partly_saved(p.join({kFileStayed, name, kFileStayedEnd}), p.join({kNotListed}), {u.owner.back()});
}

// The file part's checks, its storing, its row and its log line. `back` is
// the answer of every way out that is not a refusal: the owner's page.
template <typename Back>
Answer store_upload(Page& p, Upload u, Back back) {
  const MultipartPart file = p.multipart_part("file");
  if (!file.found || file.value.length == 0) return back();
  if (file.value.length > kUploadFileBytesMax) return too_large(p, kTooLargeUpload, kStatusTooLarge);
  Bytes label = u.label.bytes();
  if (label.length == 0 && file.file_name.length != 0) {
    // The file's name stands in for an empty label; a name that is not text cannot.
    if (p.bytes_as_text(kLabel, file.file_name).refused()) return p.not_saved_field();
    const uint8_t* text = p.memory().bytes(file.file_name.address, file.file_name.length);
    label = {file.file_name.address, cut_length(text, file.file_name.length, kFileNameLabelBytes)};
  }
  const Bytes name = stored_name(p, u.name_prefix, u.owner.id, file.file_name);
  const UploadAnswer stored = p.upload_write(name, file.value);
  if (stored != UploadAnswer::kDone) return not_stored(p, u, stored);
  const Written w = p.write(stmt::W70_store_a_document, u.account_id, u.offer_id, name, label,
                            u.uploaded_on, static_cast<int64_t>(file.value.length));
  if (!w.ok) return row_refused(p, u, name);
  p.log(u.log_text, u.owner.id);
  return back();
}

Answer to_offer(Page& p, int64_t offer_id) { return p.redirect(kOfferEditPath, offer_id); }

// A document's removal by its id: the file its own row names deleted, then
// the row marked removed, then the log line. The file goes first, so that a
// store that refuses to delete it leaves the document as it was; a row
// marked removed first would leave a file behind that no page can remove.
// When the database then refuses the row, the page says that the file went
// and the document is still listed, where a removal again takes it off. A
// row that is already removed, or none, deletes no file. Answers the
// removal's page when it was refused (nothing is logged then), none when it
// was done.
std::optional<Answer> remove_document(Page& p, int64_t id, std::string_view log_text, const Owner& owner) {
  if (!p.read(stmt::R11_one_documents_row_by_id, id)) return p.write_refused();
  const bool live = p.rows() == 1 && p.cell_equals(0, kDocumentIsDeleted, "0");
  const Bytes file = p.join({p.cell_text(0, kDocumentFileName)});
  const UploadAnswer deleted = live && file.length != 0 ? p.upload_delete(file) : UploadAnswer::kAbsent;
  if (deleted == UploadAnswer::kRefused) {
    p.folder_refused(kNotRemovedTitle, kNotRemovedLead, kUploadsStoreFolder, owner.nav);
    p.buttons({owner.back()});
    return p.end(kStatusServerError);
  }
  if (!p.write(stmt::W71_remove_a_document, id).ok) {
    if (deleted == UploadAnswer::kAbsent) return p.write_refused();
    return p.partly_saved(kFileDeleted, kStillListed, {owner.back()});
  }
  p.log(log_text, id);
  return std::nullopt;
}

}  // namespace

Answer handle_document_add(Page& p) {
  if (!p.multipart_boundary()) return p.redirect("/accounts");
  const int64_t account_id = p.multipart_id("account");
  if (!p.multipart_csrf_ok()) return p.form_expired();
  if (account_id == 0) return p.redirect("/accounts");
  const Text label = p.multipart_text(kLabel);
  const Text uploaded_on = p.multipart_text(kUploadedOn);
  const int64_t offer_id = p.multipart_id("offer_id");
  if (p.any_field_refused()) return p.not_saved_field();
  if (std::optional<Answer> gone = refuse_unless_live_account(p, account_id)) return *gone;
  // A document is listed among the disclosures of the offer it names: one of
  // its own account's, or none.
  if (std::optional<Answer> refused = refuse_unless_offer_of(p, account_id, offer_id)) return *refused;
  const Upload u{account_id, offer_id, "a", {account_id, Nav::kAccounts, kBackToAccount}, label, uploaded_on,
                 kDocumentStored};
  return store_upload(p, u, [&] { return p.redirect_to_account(account_id); });
}

Answer handle_disclosure_add(Page& p) {
  if (!p.multipart_boundary()) return p.redirect("/offers");
  const int64_t offer_id = p.multipart_id("offer");
  if (!p.multipart_csrf_ok()) return p.form_expired();
  const Text label = p.multipart_text(kLabel);
  const Text uploaded_on = p.multipart_text(kSavedOn);
  if (p.any_field_refused()) return p.not_saved_field();
  if (offer_id == 0) return to_offer(p, 0);
  if (!p.read(stmt::R9_one_offers_row_by_id, offer_id)) return p.write_refused();
  if (p.rows() == 0 || !p.cell_equals(0, kOfferIsDeleted, "0")) return to_offer(p, offer_id);
  const Upload u{0, offer_id, "o", {offer_id, Nav::kOffers, kBackToOffer}, label, uploaded_on, kDisclosureStored};
  return store_upload(p, u, [&] { return to_offer(p, offer_id); });
}

Answer handle_document_download(Page& p) {
  const Text name = p.query_text(kDownloadName);
  if (!name.has_value()) return p.redirect("/accounts");
  if (!p.read(stmt::R43_document_by_stored_name, name) || p.rows() == 0) return p.redirect("/accounts");
  const UploadRead file = p.upload_read(name.bytes());
  if (file.answer == UploadAnswer::kRefused) {
    p.folder_refused(kNotReadTitle, kNotReadLead, kUploadsStoreFolder, Nav::kAccounts);
    return p.end(kStatusServerError);
  }
  if (file.answer == UploadAnswer::kAbsent) {
    p.begin(kMissingTitle, Nav::kAccounts);
    p.html(kMissingText);
    return p.end(kStatusNotFound);
  }
  if (file.length > p.body_room()) return too_large(p, kTooLargeAnswer, kStatusServerError);
  p.header("Content-Disposition", p.join({"attachment; filename=\"", name, "\""}));
  p.header("Cache-Control", "no-store");
  p.html(p.uploaded_file(file.length));
  return p.download();
}

Answer handle_document_delete(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account_id = p.form_int("account");
  const int64_t id = p.form_int("id");
  // A form without its row is no error: nothing is removed.
  if (id == 0) return p.redirect_to_account(account_id);
  const Owner owner{account_id, Nav::kAccounts, kBackToAccount};
  if (std::optional<Answer> refused = remove_document(p, id, kDocumentRemoved, owner)) return *refused;
  return p.redirect_to_account(account_id);
}

Answer handle_disclosure_delete(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t offer_id = p.form_int("offer");
  const int64_t id = p.form_int("id");
  if (id == 0) return to_offer(p, offer_id);
  const Owner owner{offer_id, Nav::kOffers, kBackToOffer};
  if (std::optional<Answer> refused = remove_document(p, id, kDisclosureRemoved, owner)) return *refused;
  return to_offer(p, offer_id);
}

}  // namespace vh::pages
