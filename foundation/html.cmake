# HTML tokenizer, style lists, URL resolution, digests and link-parameter
# coding, mail-account defaults, RFC 822 dates and the program version
# (no Qt Widgets; MD5 from libgcrypt).
add_library(foundation_html STATIC
  html_entities.h html_entities.cpp
  html_tokenizer.h html_tokenizer.cpp
  style_list.h style_list.cpp
  url.h url.cpp
  digests.h digests.cpp
  mail_account.h mail_account.cpp
)
target_link_libraries(foundation_html PUBLIC platform foundation_text zuzidudo_blocks Qt6::Core PRIVATE PkgConfig::GCRYPT)
# The version the program reports (GetProgramVersion) is the project's.
target_compile_definitions(foundation_html PRIVATE KESTRAP_PROJECT_VERSION="${PROJECT_VERSION}")
list(APPEND FOUNDATION_LIBS foundation_html)

kestrap_add_test(foundation_html_tests
  SOURCES tests/html_tokenizer_test.cpp tests/html_style_url_test.cpp tests/html_digests_test.cpp
          tests/html_mail_account_test.cpp
  LIBS foundation_html)
if(TARGET foundation_html_tests)
  target_compile_definitions(foundation_html_tests PRIVATE KESTRAP_PROJECT_VERSION="${PROJECT_VERSION}")
endif()
