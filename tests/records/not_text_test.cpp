// A field whose bytes are not UTF-8 text, in process against a real database
// file: every kind of text a form takes (a short text, a long text, a sealed
// value, a multipart label, a file's name standing in for an empty label, a
// setting and a password) is refused with the Not saved page naming the
// field, status 400, and nothing is written or logged; never the 500 of a
// write the database refused. A sweep posts every form the pages show with
// each of its text fields in turn holding such bytes; another, with each
// field read as text, a date, a number or money in turn holding a "%" that
// begins no escape, which is refused the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "pages/records/multipart_form.hpp"
#include "records/record_pages_fixture.hpp"

namespace vh::test {
namespace {

// An overlong encoding, a sequence cut short, a byte UTF-8 never uses, and a
// surrogate's encoding.
const std::vector<std::string> kNotUtf8 = {"\xC0\xAF", "\xE2\x82", "\xFF", "\xED\xA0\x80"};

// One control of a form as the page filled it: its name, its kind ("text",
// "date", "password", "hidden", "file", "textarea", "select", ...) and value,
// the text of the label it stands in (empty when it has none of plain text)
// and whether it asks for the numeric keyboard (a typed number).
struct Control {
  std::string name, kind, value;
  std::string label;
  bool numeric = false;
};
struct PageForm {
  std::string action;
  bool multipart = false;
  std::vector<Control> controls;
};

// An attribute of a tag's text, written bare, in single or in double quotes.
std::string attribute(const std::string& tag, const std::string& name) {
  std::smatch m;
  for (const char* value : {"'([^']*)'", "\"([^\"]*)\"", "([^\\s>'\"]*)"})
    if (std::regex_search(tag, m, std::regex("\\s" + name + "=" + std::string(value)))) return m[1];
  return "";
}

// The plain text between the last "<label>" before the control and the
// control, or nothing when there is none or it holds markup.
std::string label_before(const std::string& inner, size_t control_at) {
  const size_t open = inner.rfind("<label>", control_at);
  if (open == std::string::npos) return "";
  const std::string text = inner.substr(open + 7, control_at - open - 7);
  return text.find('<') == std::string::npos ? text : "";
}

// The forms of a page that post, with their controls in order (checkboxes
// left out, as a browser leaves an unticked one out).
std::vector<PageForm> post_forms(const std::string& html) {
  static const std::regex kForm("<form([^>]*)>([\\s\\S]*?)</form>");
  static const std::regex kControl(
      "<(input)([^>]*)>()|<(textarea)([^>]*)>([\\s\\S]*?)</textarea>|<(select)([^>]*)>([\\s\\S]*?)</select>");
  static const std::regex kOption("<option value=([^\\s>]*)( selected)?");
  std::vector<PageForm> forms;
  for (auto f = std::sregex_iterator(html.begin(), html.end(), kForm); f != std::sregex_iterator(); ++f) {
    const std::string head = " " + (*f)[1].str(), inner = (*f)[2];
    if (attribute(head, "method") != "post") continue;
    PageForm form{attribute(head, "action"), head.find("multipart/form-data") != std::string::npos, {}};
    for (auto c = std::sregex_iterator(inner.begin(), inner.end(), kControl); c != std::sregex_iterator(); ++c) {
      const int at = (*c)[1].matched ? 1 : (*c)[4].matched ? 4 : 7;
      const std::string tag = " " + (*c)[at + 1].str(), content = (*c)[at + 2];
      Control control{attribute(tag, "name"), (*c)[at], content, label_before(inner, c->position()),
                      std::regex_search(tag, std::regex("\\sinputmode=numeric"))};
      if (control.kind == "input") {
        control.kind = attribute(tag, "type").empty() ? "text" : attribute(tag, "type");
        control.value = attribute(tag, "value");
      }
      if (control.kind == "select") {
        control.value.clear();
        for (auto o = std::sregex_iterator(content.begin(), content.end(), kOption); o != std::sregex_iterator(); ++o)
          if (control.value.empty() || (*o)[2].matched) control.value = (*o)[1];
      }
      if (!control.name.empty() && control.kind != "checkbox") form.controls.push_back(control);
    }
    forms.push_back(form);
  }
  return forms;
}

bool takes_text(const Control& c) {
  return c.kind == "text" || c.kind == "date" || c.kind == "password" || c.kind == "textarea";
}
// Never a number, so always refused as not text.
bool takes_words(const Control& c) { return c.kind == "date" || c.kind == "password" || c.kind == "textarea"; }
bool is_digits(const std::string& text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}
// A control whose value the action reads as text: every typed field, and a
// hidden field or a select whose value is not an id.
bool read_as_text(const Control& c) {
  if (takes_text(c)) return true;
  return (c.kind == "hidden" || c.kind == "select") && c.name != "csrf" && !is_digits(c.value);
}

// The field a Not saved page names in its sentence, the words that follow the
// field's name; empty when it says no such sentence.
std::string field_named(const std::string& body, const std::string& words) {
  const size_t at = body.find(words);
  const size_t open = at == std::string::npos ? at : body.rfind("<p class=msg>", at);
  if (open == std::string::npos) return "";
  return body.substr(open + 13, at - open - 13);
}

// The money fields of the forms, read as amounts.
const std::vector<std::string> kMoneyFields = {"opening", "fee_min", "monthly", "annual_fee", "reward", "amount"};
bool is_money(const Control& c) {
  return std::find(kMoneyFields.begin(), kMoneyFields.end(), c.name) != kMoneyFields.end();
}

class NotText : public RecordPages {
 protected:
  Reply upload(const std::string& label, const std::string& file_name) {
    const std::vector<FormPart> parts = {{"account", "1"},
                                         {"csrf", csrf_token()},
                                         {"label", label},
                                         {"uploaded_on", "2025-01-02"},
                                         {"file", "the file's bytes", file_name}};
    return request("POST", "/doc/new", cookies, multipart_body(parts), multipart_type_line());
  }
  // Every form that posts, of every page that shows a form, over a few
  // records of each kind.
  std::vector<PageForm> every_form() {
    db().run("INSERT INTO offers (id, name, account_id) VALUES (1, 'Bonus', 1);"
             "INSERT INTO requirements (id, account_id, offer_id, type_id, label) VALUES (1, 1, 1, 1, 'Spend');"
             "INSERT INTO direct_deposits (id, account_id, source) VALUES (1, 1, 'Payroll');"
             "INSERT INTO transactions (id, account_id, happened_on, amount_cents) VALUES (1, 1, '2024-01-02', 100);"
             "INSERT INTO settings (name, value) VALUES ('stale_days', '30');");
    EXPECT_EQ(post("/cred/new", {{"account", "1"}, {"label", "Bank"}}).status, 303);
    std::vector<PageForm> forms;
    for (const char* target :
         {"/entities", "/entities/edit?id=1", "/institutions", "/institutions/edit?id=1", "/institution?id=1",
          "/accounts/new", "/account?id=1", "/account/edit?id=1", "/cred/edit?account=1&id=1",
          "/offer/edit?account=1&id=1", "/req/edit?account=1&id=1", "/dd/edit?account=1&id=1", "/offers",
          "/offers/edit?id=1", "/settings", "/types", "/types/req/edit?id=1", "/password"}) {
      const Reply r = page(target);
      EXPECT_EQ(r.status, 200) << target;
      for (const PageForm& form : post_forms(r.body)) forms.push_back(form);
    }
    return forms;
  }
  // The URL-encoded form as the page filled it, but for one control, whose
  // value is sent as it is, unencoded.
  static std::string raw_body(const PageForm& form, size_t changed, const std::string& raw) {
    std::string body;
    for (size_t i = 0; i < form.controls.size(); ++i) {
      const Control& c = form.controls[i];
      if (!body.empty()) body += '&';
      body += i == changed ? c.name + "=" + raw : url_encoded({{c.name, c.value}});
    }
    return body;
  }
  // The form posted as the page filled it, but for one control's value.
  Reply post_form(const PageForm& form, size_t changed, const std::string& value) {
    Form fields;
    std::vector<FormPart> parts;
    for (size_t i = 0; i < form.controls.size(); ++i) {
      const Control& c = form.controls[i];
      if (c.kind == "file") {
        parts.push_back({c.name, "the file's bytes", std::string("a.pdf")});
        continue;
      }
      const std::string v = i == changed ? value : c.value;
      fields.emplace_back(c.name, v);
      parts.push_back({c.name, v});
    }
    if (form.multipart) return request("POST", form.action, cookies, multipart_body(parts), multipart_type_line());
    return request("POST", form.action, cookies, url_encoded(fields));
  }
  // Every row of every table, and the uploads folder.
  std::string stored() {
    std::string all;
    for (const std::string& table : split(db().text("SELECT group_concat(name) FROM sqlite_master WHERE type = 'table'")))
      all += db().text("SELECT * FROM " + table) + "\n";
    const std::filesystem::path uploads = std::filesystem::path(folder.path) / "uploads";
    if (std::filesystem::exists(uploads))
      for (const auto& file : std::filesystem::directory_iterator(uploads)) all += file.path().filename().string();
    return all;
  }
  static std::vector<std::string> split(const std::string& names) {
    std::vector<std::string> out;
    for (size_t at = 0; at <= names.size();) {
      const size_t comma = std::min(names.find(',', at), names.size());
      out.push_back(names.substr(at, comma - at));
      at = comma + 1;
    }
    return out;
  }
};

TEST_F(NotText, EveryKindOfTextIsRefusedNamingItsFieldAndNothingIsWritten) {
  const struct {
    const char* what;
    const char* label;
    std::function<Reply(const std::string&)> post_with;
  } cases[] = {
      {"a short text", "Name",
       [this](const std::string& bad) {
         return post("/entities/new", {{"name", "Ada " + bad}, {"kind", "person"}, {"notes", ""}});
       }},
      {"a long text", "Notes",
       [this](const std::string& bad) {
         return post("/entities/new", {{"name", "Cy"}, {"kind", "person"}, {"notes", std::string(3'000, 'n') + bad}});
       }},
      {"a sealed credential value", "Password",
       [this](const std::string& bad) {
         return post("/cred/new", {{"account", "1"}, {"label", "Bank"}, {"username", "ada"}, {"password", bad}});
       }},
      {"a sealed account number", "Account number",
       [this](const std::string& bad) {
         return post("/accounts/new", {{"institution_id", "1"},
                                         {"entity_id", "1"},
                                         {"label", "Savings"},
                                         {"account_number", "1234" + bad},
                                         {"routing_number", "021000021"}});
       }},
      {"a multipart label", "Label", [this](const std::string& bad) { return upload(bad, "a.pdf"); }},
      {"a file name standing in for an empty label", "Label",
       [this](const std::string& bad) { return upload("", "scan " + bad + ".pdf"); }},
      {"a setting", "Value",
       [this](const std::string& bad) { return post("/settings", {{"name", "stale_days"}, {"value", bad}}); }},
      {"a password being changed", "New password",
       [this](const std::string& bad) {
         return post("/password",
                       {{"name", "ada"}, {"current", "twelve-bytes"}, {"fresh", "twelve-bytes" + bad}, {"again", bad}});
       }},
  };
  new_log_lines();
  const std::string before = stored();
  for (const auto& c : cases) {
    for (const std::string& bad : kNotUtf8) {
      SCOPED_TRACE(std::string(c.what) + ", bytes " + std::to_string(static_cast<unsigned char>(bad[0])));
      const Reply r = c.post_with(bad);
      EXPECT_EQ(r.status, 400);
      EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos) << r.body;
      EXPECT_NE(r.body.find(std::string("<p class=msg>") + c.label +
                            " holds bytes that are not UTF-8 text, so it cannot be saved. Type it again and save.</p>"),
                std::string::npos)
          << r.body;
      EXPECT_EQ(stored(), before);
      EXPECT_EQ(new_log_lines(), "");
    }
  }
  // The same forms with text are saved, so the refusals above were the bytes'.
  EXPECT_EQ(upload("", "scan.pdf").status, 303);
  EXPECT_EQ(post("/entities/new", {{"name", "Ada \xC3\xA9"}, {"kind", "person"}}).status, 303);
  EXPECT_NE(stored(), before);
}

// Every text field of every form the pages show, in turn: never a 500; a
// refusal is the Not saved page and writes nothing; a date, a password or a
// long text is refused naming the field as not text. (A form may save when
// the field is one it reads as a number.)
TEST_F(NotText, EveryTextFieldOfEveryFormIsRefusedAndNoneAnswers500) {
  const std::vector<PageForm> forms = every_form();
  ASSERT_FALSE(HasFailure());
  size_t fields = 0;
  std::string before = stored();
  for (const PageForm& form : forms) {
    for (size_t i = 0; i < form.controls.size(); ++i) {
      if (!takes_text(form.controls[i])) continue;
      const std::string& bad = kNotUtf8[fields++ % kNotUtf8.size()];
      SCOPED_TRACE(form.action + " " + form.controls[i].name);
      const Reply r = post_form(form, i, "x" + bad);
      EXPECT_NE(r.status, 500) << r.header("X-Host-Refusal") << r.body;
      if (r.status == 400) {
        EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos) << r.body;
        EXPECT_EQ(stored(), before);
      } else {
        before = stored();
      }
      if (takes_words(form.controls[i])) {
        EXPECT_NE(r.body.find(" holds bytes that are not UTF-8 text, so it cannot be saved."), std::string::npos)
            << r.body;
      }
    }
  }
  // Every page above has text fields to try.
  EXPECT_GT(fields, forms.size());
}

// Every field of every form the pages show that is read as text, a date, a
// typed number or money, in turn holding a "%" that begins no escape, as a
// hand-made client may send it: refused with the Not saved page naming the
// field (the amount's sentence for money, the whole number's for a typed
// number), status 400, and nothing written or logged. (A multipart part is
// sent as it is, so a "%" there is its own byte: those forms are left out.)
TEST_F(NotText, EveryFieldWithAPercentThatBeginsNoEscapeIsRefusedNamingItAndNothingIsWritten) {
  const std::vector<PageForm> forms = every_form();
  ASSERT_FALSE(HasFailure());
  const std::string bad_escape = " holds a % that is not followed by two hex digits, so it cannot be read.";
  size_t tried = 0;
  new_log_lines();
  std::string before = stored();
  for (const PageForm& form : forms) {
    if (form.multipart) continue;
    for (size_t i = 0; i < form.controls.size(); ++i) {
      const Control& c = form.controls[i];
      if (!read_as_text(c)) continue;
      std::vector<std::string> values = {"50%", "50% off", "%zz"};
      if (is_money(c)) values.push_back("5%");
      for (const std::string& raw : values) {
        SCOPED_TRACE(form.action + " " + c.name + "=" + raw);
        ++tried;
        const Reply r = request("POST", form.action, cookies, raw_body(form, i, raw));
        EXPECT_EQ(r.status, 400) << r.header("X-Host-Refusal") << r.body.substr(0, 600);
        EXPECT_NE(r.body.find("<title>Not saved &middot; Varnholt</title>"), std::string::npos);
        if (is_money(c)) {
          EXPECT_NE(r.body.find(not_saved_sentence(1)), std::string::npos) << r.body;
        } else {
          // The field named is the one changed: its label begins so (the
          // page may show more, "New password (12 characters or more)"),
          // and one the page shows without a label is named all the same.
          const std::string named = field_named(r.body, c.numeric ? " must be a whole number.</p>" : bad_escape);
          EXPECT_FALSE(named.empty()) << r.body;
          if (!c.label.empty()) {
            EXPECT_EQ(c.label.rfind(named, 0), 0u) << named;
          }
        }
        // Taken again, so that a fault shows at its own field alone.
        const std::string after = stored();
        EXPECT_EQ(after, before);
        before = after;
        EXPECT_EQ(new_log_lines(), "");
      }
    }
  }
  // The pages above have fields of every kind to try.
  EXPECT_GT(tried, 3 * forms.size());
  // Sent as a browser sends it, the same text is saved.
  EXPECT_EQ(post("/entities/new", {{"name", "50% off"}, {"kind", "person"}}).status, 303);
  EXPECT_EQ(db().text("SELECT name FROM entities WHERE id = (SELECT max(id) FROM entities)"), "50% off");
}

}  // namespace
}  // namespace vh::test
