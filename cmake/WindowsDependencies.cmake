# Third-party pieces of the Windows build, taken from the build host's
# Debian packages without reaching into the rest of /usr/include.

# Boost is used from its headers (Boost.JSON, compiled by the build itself):
# a directory holding only a link to them puts them, and nothing else of the
# host, on the include path.
set(kestrel_json_include ${CMAKE_BINARY_DIR}/third_party/include)
file(MAKE_DIRECTORY ${kestrel_json_include})
file(CREATE_LINK /usr/include/boost ${kestrel_json_include}/boost SYMBOLIC)
add_library(Boost::headers INTERFACE IMPORTED)
set_target_properties(Boost::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${kestrel_json_include})

# GoogleTest and GoogleMock from their sources, built for Windows.
if(KESTREL_BUILD_TESTS)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
