# OSTREL_SANITIZE builds everything with the named sanitizers, for scripts/sanitizers.sh:
# "thread", or "address,undefined". Line tables for readable reports; no optimisation, which
# builds the instrumented code much sooner (the step runs in CI beside the full build) while
# the few tests still run in seconds; asserts stay on. Every finding ends the program with a
# failure: undefined behaviour does not carry on after its report.
set(OSTREL_SANITIZE "" CACHE STRING "Sanitizers to build with: thread, or address,undefined")
if(OSTREL_SANITIZE)
  if(NOT OSTREL_SANITIZE MATCHES "^(thread|address|undefined|address,undefined|undefined,address)$")
    message(FATAL_ERROR "OSTREL_SANITIZE: thread, address, undefined or address,undefined")
  endif()
  add_compile_options(-fsanitize=${OSTREL_SANITIZE} -fno-omit-frame-pointer -g1 -O0)
  add_link_options(-fsanitize=${OSTREL_SANITIZE})
  if(OSTREL_SANITIZE MATCHES "thread")
    add_compile_definitions(OSTREL_NO_TARGET_CLONES)  # see loudness/TruePeak.cpp
  endif()
  if(OSTREL_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()
