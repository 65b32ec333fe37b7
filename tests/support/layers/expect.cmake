# Builds each planted file of tests/support/layers as a file of the toolkit layer: the one that
# includes downwards builds, the two that include the form engine above it do not, and the build
# says why (in either compiler's words).
function(build planted)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target planted_${planted}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}${err}" PARENT_SCOPE)
endfunction()

build(lower)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "includes that go down did not build:\n${out}")
endif()
build(root)
if(rc EQUAL 0)
  message(FATAL_ERROR "the toolkit layer built with an include of forms/picture.h")
endif()
if(NOT out MATCHES "forms/picture\\.h(: No such file|' file not found)")
  message(FATAL_ERROR "the include of forms/picture.h failed for another reason:\n${out}")
endif()
build(relative)
if(rc EQUAL 0)
  message(FATAL_ERROR "the toolkit layer built with forms/picture.h included relative to the file")
endif()
if(NOT out MATCHES "the screen layer reads src/forms/picture\\.h, which is neither in it nor in a layer below it")
  message(FATAL_ERROR "the relative include of forms/picture.h failed for another reason:\n${out}")
endif()
