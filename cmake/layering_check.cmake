# The layers point down: host/ <- core/ <- service/ <- web/ <- pages/ <- app/.
# Fails when a file includes what its folder may not see. Run with
# -DROOT=<source dir> (and -DSTAMP=<file> to record a pass).
#
# Each folder's allow-list of quoted includes, by path prefix:
set(allowed_host host/)
set(allowed_core core/ host/api/)
set(allowed_service core/ service/ host/api/)
set(allowed_web core/ service/contract/ web/)
set(allowed_pages core/ web/page.hpp pages/)
set(allowed_app core/ service/ web/ pages/ host/api/)
# Only host/ calls the operating system, SQLite and OpenSSL: everywhere else
# the only angle-bracket includes are these C++ standard headers.
set(allowed_system
  algorithm array bit cassert cstddef cstdint climits cstring compare concepts
  exception functional initializer_list iterator limits new optional span
  string_view tuple type_traits utility)

set(folders host core service web pages app)
set(bad "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE files ${ROOT}/${folder}/*.hpp ${ROOT}/${folder}/*.cpp)
  list(JOIN allowed_${folder} ", " allowed_text)
  foreach(f IN LISTS files)
    file(RELATIVE_PATH name ${ROOT} ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
      if(line MATCHES "<([^>]+)>")
        set(h ${CMAKE_MATCH_1})
        list(FIND allowed_system ${h} idx)
        if(NOT folder STREQUAL "host" AND idx EQUAL -1)
          list(APPEND bad "${name}: <${h}> (only host/ reaches the system, SQLite and OpenSSL)")
        endif()
      elseif(line MATCHES "\"([^\"]+)\"")
        set(h ${CMAKE_MATCH_1})
        set(ok FALSE)
        foreach(prefix IN LISTS allowed_${folder})
          string(FIND "${h}" "${prefix}" at)
          if(at EQUAL 0)
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok OR (NOT folder STREQUAL "host" AND h MATCHES "sqlite|openssl"))
          list(APPEND bad "${name}: \"${h}\" (${folder}/ may include ${allowed_text})")
        endif()
      else()
        list(APPEND bad "${name}: unrecognised include: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " msg)
  message(FATAL_ERROR "Includes that point up or sideways past a layer's interface:\n  ${msg}")
endif()
if(STAMP)
  file(WRITE ${STAMP} "ok\n")
endif()
