# zarnith_warnings(target): the project's warning flags, as errors when ZARNITH_WERROR is on.
function(zarnith_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
  # Format strings come from the localised string table at run time: clang's -Wformat=2 would
  # flag every such call (gcc does not).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-format-nonliteral)
  endif()
  if(ZARNITH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
