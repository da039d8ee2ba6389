# ZARNITH_SANITIZE applies to every target built after this point.
if(ZARNITH_SANITIZE)
  string(REPLACE ";" "," _zarnith_sanitizers "${ZARNITH_SANITIZE}")
  add_compile_options(-fsanitize=${_zarnith_sanitizers} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_zarnith_sanitizers})
endif()
