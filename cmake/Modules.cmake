# kestrel_module(<name> <dir> [DEPS ...])
# A module is one folder: its *.cpp files (not *_test.cpp) make the library
# <name>, its *_test.cpp files make the test binary <name>_tests. Files ending
# in _posix.cpp or _win.cpp (tests: _posix_test.cpp, _win_test.cpp) are taken
# only on that platform.
#
# Test fixtures made with OpenSSL (keys, certificates, a TLS server) exist
# only where OpenSSL does, so on Windows the tests that include them are left
# out; the Windows verifier has tests of its own on fixed vectors, and the
# Windows transport is exercised end to end against the sandbox.
# Headers listed here include those fixtures themselves.
set(KESTREL_OPENSSL_FIXTURES "test_keys\\.h|tls_test_server\\.h|sign_in_test_rig\\.h")

function(kestrel_module name dir)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  set(srcs)
  set(tests)
  foreach(f IN LISTS all)
    if(f MATCHES "_win(_test)?\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(f MATCHES "_posix(_test)?\\.cpp$" AND WIN32)
      continue()
    endif()
    if(f MATCHES "_test\\.cpp$")
      if(WIN32)
        file(STRINGS ${f} fixture_includes REGEX "#include \"(${KESTREL_OPENSSL_FIXTURES})\"")
        if(fixture_includes)
          continue()
        endif()
      endif()
      list(APPEND tests ${f})
    else()
      list(APPEND srcs ${f})
    endif()
  endforeach()

  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()

  if(KESTREL_BUILD_TESTS AND tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} kestrel_test_support)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
