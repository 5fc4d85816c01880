# The build-time generator of the page assets' header.
if(NOT TARGET vh_embed_assets)
  add_executable(vh_embed_assets ${CMAKE_SOURCE_DIR}/cmake/tools/embed_assets.cpp)
  target_compile_options(vh_embed_assets PRIVATE ${VARNHOLT_WARNINGS})
  set_target_properties(vh_embed_assets PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()

# varnholt_embed_assets(target header (symbol kind file)...): generates header
# (a path under the include root it adds to target, such as
# web/assets/page_assets.hpp) with each file as an inline constexpr
# std::string_view named symbol in namespace vh::assets. kind is css or
# script; a text that could end its element early fails the build.
function(varnholt_embed_assets target header)
  set(root ${CMAKE_BINARY_DIR}/generated/assets)
  set(out ${root}/${header})
  set(args)
  set(files)
  set(rest ${ARGN})
  while(rest)
    list(POP_FRONT rest symbol kind file)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND args ${symbol} ${kind} ${file})
    list(APPEND files ${file})
  endwhile()
  get_filename_component(dir ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND vh_embed_assets ${out} vh::assets ${args}
    DEPENDS vh_embed_assets ${files}
    COMMENT "Embedding the page assets into ${header}"
    VERBATIM)
  add_custom_target(${target}_assets DEPENDS ${out})
  add_dependencies(${target} ${target}_assets)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
