# Compiles the literal's sample once as it stands (it must compile) and once with each text the
# code page cannot hold (each must fail, naming why).
set(flags -std=c++20 -fsyntax-only -I${SOURCE_DIR}/src ${SOURCE_DIR}/tests/platform/compile_fail/cp437_text.cpp)
execute_process(COMMAND ${CXX} ${flags} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the sample with texts the code page holds does not compile:\n${err}")
endif()
foreach(pair "KOV_EURO_SIGN=character_missing_from_code_page_437"
             "KOV_EURO_CHARACTER=character_missing_from_code_page_437"
             "KOV_NOT_UTF8=text_is_not_utf8")
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 macro)
  list(GET parts 1 why)
  execute_process(COMMAND ${CXX} ${flags} -D${macro} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${macro}: a text the code page cannot hold compiled")
  endif()
  if(NOT err MATCHES "${why}")
    message(FATAL_ERROR "${macro}: failed, but without naming ${why}:\n${err}")
  endif()
endforeach()
