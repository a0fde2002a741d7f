# GoogleTest for every test folder: QUIZ_GTEST names the libraries to link.
# The cross toolchain has no packaged GoogleTest, so it is built there from
# Debian's sources, statically, like the program.
if(CMAKE_CROSSCOMPILING)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(QUIZ_GTEST gtest gtest_main)
else()
  find_package(GTest REQUIRED)
  set(QUIZ_GTEST GTest::gtest GTest::gtest_main)
endif()
include(GoogleTest)
