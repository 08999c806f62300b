# The side-by-side comparison with zbar and zxing-cpp (a plain program, not
# a Google Benchmark one), and its checks in the test suite.
if(NOT TARGET qrscan_common)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
find_package(ZXing REQUIRED)

add_executable(compare
  ${CMAKE_CURRENT_LIST_DIR}/compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compare_corpus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compare_readers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compare_zbar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/compare_zxing.cpp)
target_link_libraries(compare PRIVATE qrscan_common ivs_qr_test_support PkgConfig::ZBAR ZXing::ZXing)
ivs_qr_warnings(compare)

if(BUILD_TESTING OR IVS_QR_BUILD_TESTS)
  # This library's minimum correct reads per category and mode (luma-all:
  # ivs_qr_scan, built with the robust mode), with no wrong read and no
  # false positive (bench/min_reads.txt, which also fixes the corpus); the
  # peers are left out for speed.  About 14 s.
  set(compare_modes luma)
  if(IVS_QR_ROBUST)
    set(compare_modes luma,luma-robust,luma-all)
  endif()
  add_test(NAME compare_min_reads
    COMMAND compare --require ${CMAKE_CURRENT_LIST_DIR}/min_reads.txt --readers ${compare_modes})
  set_tests_properties(compare_min_reads PROPERTIES TIMEOUT 600)
  # The check fails, naming what fell short, when a count is below its
  # minimum.
  add_test(NAME compare_min_reads_fails
    COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/compare_require_fails.sh $<TARGET_FILE:compare>
            ${CMAKE_CURRENT_BINARY_DIR}/compare_require_fails)
  # The comparison's count for this library is what qrscan finds on the
  # same frames written out as PGM.
  if(TARGET qrscan)
    add_test(NAME compare_matches_qrscan
      COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/compare_matches_qrscan.sh
              $<TARGET_FILE:compare> $<TARGET_FILE:qrscan> ${CMAKE_CURRENT_BINARY_DIR}/compare_corpus)
  endif()
endif()
