# The model file formats: the hub's checkpoints (the safetensors header, the configuration,
# vocabulary and mel filters) converted to whisper.cpp's own file, and the check of that file
# before every load. Each parser works on bytes, apart from the reading of files, so that the
# fuzz targets link this library alone; it needs nothing of whisper.cpp.
add_library(larkspire_whisper_model_format STATIC
  safetensors.cpp
  ggml_half.cpp
  ggml_model_layout.cpp
  ggml_model_encoding.cpp
  checkpoint_config.cpp
  checkpoint_mel_filters.cpp
  checkpoint_vocabulary.cpp
  checkpoint_tensor_names.cpp
  checkpoint_tensor_plan.cpp
  checkpoint_tensor_data.cpp
  checkpoint_conversion.cpp
  whisper_model_check.cpp)
target_include_directories(larkspire_whisper_model_format PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(larkspire_whisper_model_format
  PUBLIC nlohmann_json::nlohmann_json PRIVATE larkspire_warnings)
