# The model file formats: the hub's checkpoints (the safetensors header, the configuration,
# vocabulary and mel filters) converted to whisper.cpp's own file, and the check of that file
# before every load. Each parser works on bytes, apart from the reading of files, so that the
# fuzz targets link this library alone; of whisper.cpp it needs only ggml's types and halves.
add_library(larkspire_whisper_model_format STATIC
  safetensors.cpp
  whisper_file_layout.cpp
  whisper_file_encoding.cpp
  checkpoint_config.cpp
  checkpoint_mel_filters.cpp
  checkpoint_vocabulary.cpp
  checkpoint_tensor_names.cpp
  checkpoint_tensor_plan.cpp
  checkpoint_tensor_data.cpp
  checkpoint_conversion.cpp
  whisper_model_check.cpp)
target_include_directories(larkspire_whisper_model_format PUBLIC ${PROJECT_SOURCE_DIR})
# ggml's base target carries no include folder of its own.
target_include_directories(larkspire_whisper_model_format SYSTEM PUBLIC
  ${LARKSPIRE_WHISPER_PREFIX}/include)
target_link_libraries(larkspire_whisper_model_format
  PUBLIC nlohmann_json::nlohmann_json ggml::ggml-base PRIVATE larkspire_warnings)
