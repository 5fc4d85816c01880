// The statements the application runs, by name (stmt::R66_account_states and
// the like), as the service hands them on from the host's catalogs.
#pragma once

#include "host/api/statements.hpp"
