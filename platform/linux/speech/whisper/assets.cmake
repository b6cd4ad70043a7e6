# The model assets: the table of models, the folders installed models are found in, and their
# installation from the model hub, downloaded, verified and converted, into the user's cache.
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)

add_library(larkspire_whisper_assets STATIC
  model_catalog.cpp
  model_folders.cpp
  sha256.cpp
  hub_download.cpp
  model_store.cpp)
target_include_directories(larkspire_whisper_assets PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(larkspire_whisper_assets
  PRIVATE larkspire_whisper_model_format CURL::libcurl OpenSSL::Crypto larkspire_warnings)
