// Credentials: the logins kept with an account (online-banking username and
// password, the bank's secret words and answers, notes).
//
// Routes:
//   POST "/cred/new"     handle_credential_add        R37 (a live account), W63
//   POST "/cred/delete"  handle_credential_delete     W65
//   GET  "/cred/edit"    handle_credential_edit_page  R70 (a live credential
//                                                     of a live account), R86
//                                                     (its fingerprint)
//   POST "/cred/edit"    handle_credential_edit       R82 and R37 (a live
//                                                     credential of a live
//                                                     account), R86, W64
//
// The username, password, secret words and notes are stored sealed under the
// database key by the layer beneath the statements; these handlers bind and
// read plain text only, and log ids only. The account page lists them masked
// and carries the add and remove forms; the edit page shows them in clear and
// is never kept by the browser. Every action returns to the account page of
// the posted "account"; the remove and edit actions act on the credential's
// id alone. The edit page shows, and the edit changes, only a live
// credential of a live account: one removed, one whose account was removed
// (a stale tab) or an id that names none is sent to the Accounts list, with
// nothing shown or written. The edit page carries the fingerprint of the
// values as stored (sealed, never in clear), and a save from a page loaded
// before another tab saved the credential (a new password, say) writes
// nothing and says so.
#include <optional>

#include "pages/records/record_forms.hpp"
#include "web/page.hpp"

namespace vh::pages {
namespace {

constexpr std::string_view kAddedLog = "credential added to account ";
constexpr std::string_view kRemovedLog = "cred removed, id ";
constexpr std::string_view kEditedLog = "cred edited, id ";
constexpr std::string_view kEditTitle = "Edit credential";
constexpr std::string_view kAccountsPath = "/accounts";
constexpr std::string_view kUnreadable =
    "This credential's saved values could not be read, so they are not shown and cannot be edited. They stay "
    "as they were. If the database key was changed, start Varnholt with the key they were saved under.";

// The credential as the edit page saves it, and the words of its refusal once
// changed elsewhere.
constexpr EditedRecord kEditedCredential{stmt::R86_a_credential_as_its_edit_page_saves_it, "/cred/edit?id=",
                                         {"Credential not saved", "credential", Nav::kAccounts}};

constexpr TextField kLabel{"label", kShortTextBytes, "Label"};
constexpr TextField kUpdatedOn{"updated_on", kShortTextBytes, "Updated on"};
constexpr TextField kUsername{"username", kShortTextBytes, "Username"};
constexpr TextField kPassword{"password", kShortTextBytes, "Password"};
// The add and the edit form read the secret words alike, so a value the
// edit page saves can also be added.
constexpr TextField kSecrets{"secrets", kLongTextBytes, "Secret words and answers"};
constexpr TextField kNotes{"notes", kLongTextBytes, "Notes"};

// R70's columns.
enum CredentialColumn : uint64_t {
  kColLabel = 1,
  kColUpdatedOn = 2,
  kColUsername = 3,
  kColPassword = 4,
  kColSecrets = 5,
  kColNotes = 6,
};
// The edit page's form stash.
enum TextSlot : uint64_t { kSlotLabel, kSlotUpdatedOn, kSlotUsername, kSlotPassword };
constexpr uint64_t kLongSecrets = 0;
constexpr uint64_t kLongNotes = 1;

// The six texts both forms post.
struct CredentialForm {
  Text label, updated_on, username, password, secrets, notes;
};

// Reads the form; the reason it is refused, or 0.
Reason read_form(Page& p, CredentialForm& f) {
  f.label = p.form_text(kLabel);
  f.updated_on = p.form_text(kUpdatedOn);
  f.username = p.form_text(kUsername);
  f.password = p.form_text(kPassword);
  f.secrets = p.form_text(kSecrets);
  f.notes = p.form_text(kNotes);
  if (p.any_field_refused()) return Reason::kFieldRefused;
  if (!f.updated_on.empty() && !p.is_valid_date_text(f.updated_on)) return Reason::kDate;
  return Reason{0};
}

Answer refuse(Page& p, Reason reason) {
  return reason == Reason::kFieldRefused ? p.not_saved_field() : p.not_saved(reason);
}

}  // namespace

Answer handle_credential_add(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account = p.form_int("account");
  CredentialForm f;
  if (const Reason failed = read_form(p, f); failed != Reason{0}) return refuse(p, failed);
  if (std::optional<Answer> gone = refuse_unless_live_account(p, account)) return *gone;
  if (f.label.has_value()) {
    if (!p.write(stmt::W63_add_a_credential, account, f.label, f.updated_on, f.username, f.password, f.secrets,
                 f.notes)
             .ok)
      return p.write_refused();
    p.log(kAddedLog, account);
  }
  return p.redirect_to_account(account);
}

Answer handle_credential_delete(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account = p.form_int("account");
  const int64_t id = p.form_int("id");
  if (id != 0) {
    if (!p.write(stmt::W65_remove_a_credential, id).ok) return p.write_refused();
    p.log(kRemovedLog, id);
  }
  return p.redirect_to_account(account);
}

// ---- The edit page ----------------------------------------------------------------

namespace {

void back_to_account(Page& p, std::string_view before, int64_t account, std::string_view text) {
  p.html(before);
  p.html("<a class=button href=/account?id=");
  p.integer(account);
  p.html(">");
  p.html(text);
  p.html("</a>");
}

// The page in place of the form when the sealed values do not open (another
// database key, say): no form, so nothing can be saved over them.
Answer values_unreadable(Page& p, int64_t account) {
  p.begin(kEditTitle, Nav::kAccounts);
  p.message(kUnreadable);
  back_to_account(p, "<p>", account, "Back to the account");
  p.html("</p>");
  return p.end(kStatusServerError);
}

}  // namespace

Answer handle_credential_edit_page(Page& p) {
  const int64_t id = p.query_int("id");
  const int64_t account = p.query_int("account");
  if (p.find_row_by_id(stmt::R70_one_credential_with_its_values, id, id) < 0)
    return p.ok() ? p.redirect(kAccountsPath) : values_unreadable(p, account);
  // find_row_by_id leaves the rows; R70 answers at most the one.
  p.stash_text(0, kColLabel, kSlotLabel);
  p.stash_text(0, kColUpdatedOn, kSlotUpdatedOn);
  p.stash_text(0, kColUsername, kSlotUsername);
  p.stash_text(0, kColPassword, kSlotPassword);
  p.stash_long_text(0, kColSecrets, kLongSecrets);
  p.stash_long_text(0, kColNotes, kLongNotes);
  Bytes fingerprint;
  if (std::optional<Answer> not_drawn =
          p.fingerprint(kEditedCredential, id, fingerprint, [&p] { return p.redirect(kAccountsPath); }))
    return *not_drawn;
  p.begin(kEditTitle, Nav::kAccounts);
  p.header("Cache-Control", "no-store");
  p.html("<div class=card><form method=post action=/cred/edit>");
  p.csrf_input();
  p.html("<input type=hidden name=id value=");
  p.integer(id);
  p.html("><input type=hidden name=account value=");
  p.integer(account);
  p.html(">");
  p.fingerprint_input(fingerprint);
  p.stashed_input("Label", "name=label required", kSlotLabel);
  p.stashed_input("Updated on", "type=date name=updated_on", kSlotUpdatedOn);
  p.stashed_input("Username", "name=username autocomplete=off", kSlotUsername);
  p.stashed_input("Password", "name=password autocomplete=off", kSlotPassword);
  p.stashed_textarea("Secret words and answers", "name=secrets rows=2 maxlength=4000", kLongSecrets);
  p.stashed_textarea("Notes", "name=notes rows=2 maxlength=4000", kLongNotes);
  back_to_account(p, "<button class=primary>Save</button> ", account, "Cancel");
  p.html("</form></div>");
  return p.end();
}

Answer handle_credential_edit(Page& p) {
  if (!p.csrf_ok()) return p.form_expired();
  const int64_t account = p.form_int("account");
  const int64_t id = p.form_int("id");
  CredentialForm f;
  if (const Reason failed = read_form(p, f); failed != Reason{0}) return refuse(p, failed);
  if (std::optional<Answer> gone = refuse_unless_live_record(p, stmt::R82_the_account_of_a_live_credential, id))
    return *gone;
  if (std::optional<Answer> changed = p.refuse_if_changed(kEditedCredential, id, account)) return *changed;
  if (!p.write(stmt::W64_edit_a_credential, f.label, f.updated_on, f.username, f.password, f.secrets, f.notes, id)
           .ok)
    return p.write_refused();
  p.log(kEditedLog, id);
  return p.redirect_to_account(account);
}

}  // namespace vh::pages
