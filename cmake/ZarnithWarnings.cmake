# zarnith_warnings(target): the project's warning flags, as errors when ZARNITH_WERROR is on.
function(zarnith_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wnon-virtual-dtor
                                           -Wcast-align -Wformat=2 -Wimplicit-fallthrough)
  if(ZARNITH_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
