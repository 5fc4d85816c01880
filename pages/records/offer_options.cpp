// The unattached offers as options. Statement: R65 (every live offer, with
// its bank's name and the account that holds it).
#include "pages/records/offer_options.hpp"

namespace vh::pages {
namespace {

// R65's columns read here.
constexpr uint64_t kOfferId = 0;
constexpr uint64_t kOfferName = 1;
constexpr uint64_t kBankName = 2;
constexpr uint64_t kAccountId = 10;

}  // namespace

void html_unused_offer_options(Page& p, int64_t selected) {
  if (!p.read(stmt::R65_all_offers)) return;
  for (uint64_t row = 0; row < p.rows(); ++row) {
    if (p.cell_int(row, kAccountId) != 0) continue;
    const int64_t id = p.cell_int(row, kOfferId);
    p.html("<option value=");
    p.integer(id);
    if (id == selected) p.html(" selected");
    p.html(">");
    p.cell(row, kBankName);
    p.html(" &mdash; ");
    p.cell(row, kOfferName);
    p.html("</option>");
  }
}

}  // namespace vh::pages
