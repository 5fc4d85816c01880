// The framework's one header for pages: everything a page or the scheduled
// job may name of the layers below it comes through here.
#pragma once

#include "core/memory.hpp"
#include "service/contract/statements.hpp"
