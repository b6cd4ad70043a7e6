# The model assets: the model folders, the download rules, and installation from a fake hub on
# loopback with every fault a download can meet, by one process or two at once.
find_package(CURL REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

add_executable(whisper_assets_tests
  model_folders_test.cpp
  hub_download_test.cpp
  model_store_test.cpp)
target_compile_definitions(whisper_assets_tests PRIVATE
  LARKSPIRE_PYTHON="${Python3_EXECUTABLE}"
  FAKE_HUB_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/fake_hub.py")
target_link_libraries(whisper_assets_tests PRIVATE
  larkspire_whisper_assets CURL::libcurl larkspire_warnings GTest::gmock GTest::gtest_main)
larkspire_test_headers(whisper_assets_tests)
larkspire_sanitizer_tests(whisper_assets_tests)
gtest_discover_tests(whisper_assets_tests TEST_PREFIX whisper.
  PROPERTIES TIMEOUT 60 LABELS unit)
