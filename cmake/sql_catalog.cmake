# The build-time generator of the built-in statement catalogs.
if(NOT TARGET vh_sql_catalog)
  add_executable(vh_sql_catalog ${CMAKE_SOURCE_DIR}/cmake/tools/sql_catalog.cpp)
  target_compile_options(vh_sql_catalog PRIVATE ${VARNHOLT_WARNINGS})
  set_target_properties(vh_sql_catalog PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()

# varnholt_sql_catalog(out_var sql_file letter symbol): generates the C++
# source of one catalog block (the statements of sql_file and the schema
# script) and appends its path to out_var. A malformed file fails the build.
function(varnholt_sql_catalog out_var sql_file letter symbol)
  get_filename_component(stem ${sql_file} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}_${symbol}.cpp)
  set(schema ${CMAKE_SOURCE_DIR}/host/sql/schema.sql)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND vh_sql_catalog ${sql_file} ${letter} ${schema} ${out} ${symbol}
    DEPENDS vh_sql_catalog ${sql_file} ${schema}
    COMMENT "Building the statement catalog ${symbol} from ${stem}.sql"
    VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()
