// The option list of the offers no account holds yet, for the form that opens
// an account against one.
#pragma once

#include <cstdint>

#include "web/page.hpp"

namespace vh::pages {

// One <option> per live offer whose account is 0, in the order of the offers
// list: the offer's id as the value, " selected" where it equals selected,
// and the bank's name, " &mdash; " and the offer's name as the text, both
// escaped. Nothing when the offers cannot be read. Replaces the current result.
void html_unused_offer_options(Page& p, int64_t selected);

}  // namespace vh::pages
