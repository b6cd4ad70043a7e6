# The Whisper model's file formats: the checkpoint's parsers and its conversion, checked
# against whisper.cpp itself, and the check of installed model files.
add_executable(whisper_format_tests
  safetensors_test.cpp checkpoint_conversion_test.cpp whisper_model_check_test.cpp)
target_link_libraries(whisper_format_tests PRIVATE
  larkspire_whisper_model_format whisper ggml::ggml ggml::ggml-base ggml::ggml-cpu
  larkspire_warnings GTest::gtest_main Threads::Threads)
larkspire_test_headers(whisper_format_tests)
larkspire_sanitizer_tests(whisper_format_tests)
gtest_discover_tests(whisper_format_tests TEST_PREFIX whisper. PROPERTIES LABELS unit)
