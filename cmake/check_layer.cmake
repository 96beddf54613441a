# Checks the #include lines of a layer's files (run by the build, see
# ZavlinkLayers.cmake): `<...>` only for the C and C++ standard headers,
# `"..."` only for files of the folders the layer may use. Reads RULES, a file
# that sets LAYER, FILES and MAY_INCLUDE; touches STAMP when every line passes.
include(${RULES})

set(STANDARD_HEADERS
  algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono cinttypes
  climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal cstdarg
  cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution filesystem
  format forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream iterator
  latch limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack stdexcept
  stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex typeinfo
  unordered_map unordered_set utility valarray variant vector version)

set(faults "")
foreach(file IN LISTS FILES)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>")
      list(FIND STANDARD_HEADERS "${CMAKE_MATCH_1}" found)
      if(found EQUAL -1)
        string(APPEND faults "${file}: ${line}\n  ${LAYER} code uses the platform's names and the C and C++ standard library only\n")
      endif()
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(path "${CMAKE_MATCH_1}")
      set(allowed FALSE)
      foreach(prefix IN LISTS MAY_INCLUDE)
        if(path STREQUAL prefix OR path MATCHES "^${prefix}/")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        string(APPEND faults "${file}: ${line}\n  ${LAYER} may include only: ${MAY_INCLUDE}\n")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Layer rules broken:\n${faults}")
endif()
if(STAMP)
  file(TOUCH ${STAMP})
endif()
