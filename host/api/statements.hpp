// Every statement of the two built-in catalogs by name: stmt::R0_every_entity
// to stmt::R82_..., stmt::W0_update_an_entity to stmt::W111_..., each named
// after its marker line in host/sql/, and the arrays stmt::kReadStatements and
// stmt::kWriteStatements in index order. Both headers are generated at build
// time from the catalogs themselves.
#pragma once

#include "host/api/read_statements.hpp"
#include "host/api/write_statements.hpp"
