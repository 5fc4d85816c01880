# The build-time generator of the built-in statement catalogs.
if(NOT TARGET vh_sql_catalog)
  add_executable(vh_sql_catalog ${CMAKE_SOURCE_DIR}/cmake/tools/sql_catalog.cpp)
  target_compile_options(vh_sql_catalog PRIVATE ${VARNHOLT_WARNINGS})
  # The bounds a statement can name (host/api/catalog_bounds.hpp).
  target_include_directories(vh_sql_catalog PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(vh_sql_catalog PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()

# varnholt_sql_catalog(out_var sql_file letter symbol [NAMES header]): generates
# the C++ source of one catalog block (the statements of sql_file and the
# schema script) and appends its path to out_var; with NAMES, also the header
# of its statements by name. A malformed file fails the build.
function(varnholt_sql_catalog out_var sql_file letter symbol)
  cmake_parse_arguments(arg "" "NAMES" "" ${ARGN})
  get_filename_component(stem ${sql_file} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/${stem}_${symbol}.cpp)
  set(schema ${CMAKE_SOURCE_DIR}/host/sql/schema.sql)
  set(outputs ${out})
  set(names_argument)
  if(arg_NAMES)
    list(APPEND outputs ${arg_NAMES})
    set(names_argument ${arg_NAMES})
    get_filename_component(names_dir ${arg_NAMES} DIRECTORY)
    file(MAKE_DIRECTORY ${names_dir})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated
    COMMAND vh_sql_catalog ${sql_file} ${letter} ${schema} ${out} ${symbol} ${names_argument}
    DEPENDS vh_sql_catalog ${sql_file} ${schema}
    COMMENT "Building the statement catalog ${symbol} from ${stem}.sql"
    VERBATIM)
  set(${out_var} ${${out_var}} ${out} PARENT_SCOPE)
endfunction()
