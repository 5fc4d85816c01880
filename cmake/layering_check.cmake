# Fails when code outside host/ includes anything but the C++ standard headers
# listed here, its own folders' headers, or host/api/. Run with -DROOT=<source dir>.
set(allowed_system
  algorithm array bit cassert cstddef cstdint climits cstring compare concepts
  exception functional initializer_list iterator limits new optional span
  string_view tuple type_traits utility)
file(GLOB_RECURSE files
  ${ROOT}/core/*.hpp ${ROOT}/core/*.cpp
  ${ROOT}/service/*.hpp ${ROOT}/service/*.cpp
  ${ROOT}/web/*.hpp ${ROOT}/web/*.cpp
  ${ROOT}/pages/*.hpp ${ROOT}/pages/*.cpp
  ${ROOT}/app/*.hpp ${ROOT}/app/*.cpp)
set(bad "")
foreach(f IN LISTS files)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "<([^>]+)>")
      set(h ${CMAKE_MATCH_1})
      list(FIND allowed_system ${h} idx)
      if(idx EQUAL -1)
        list(APPEND bad "${f}: <${h}>")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(h ${CMAKE_MATCH_1})
      if(h MATCHES "^host/" AND NOT h MATCHES "^host/api/")
        list(APPEND bad "${f}: \"${h}\" (only host/api/ is visible outside host/)")
      elseif(h MATCHES "sqlite|openssl")
        list(APPEND bad "${f}: \"${h}\"")
      endif()
    else()
      list(APPEND bad "${f}: unrecognised include: ${line}")
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " msg)
  message(FATAL_ERROR "Forbidden include outside host/:\n  ${msg}")
endif()
if(STAMP)
  file(WRITE ${STAMP} "ok\n")
endif()
