# whisper.cpp and ggml, built static by scripts/whisper-cpp.sh. Found inside a function: the
# package configuration sets about a hundred GGML_* variables that are no business of ours.
# Its targets are made global so that every folder links them.
set(LARKSPIRE_WHISPER_PREFIX ${PROJECT_SOURCE_DIR}/.deps/whisper.cpp-1.9.1
    CACHE PATH "Where scripts/whisper-cpp.sh installed whisper.cpp")
function(larkspire_find_whisper)
  # Only this prefix: whisper-config.cmake finds ggml through the same path.
  set(CMAKE_PREFIX_PATH ${LARKSPIRE_WHISPER_PREFIX})
  find_package(whisper CONFIG REQUIRED NO_SYSTEM_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
  foreach(target whisper ggml::ggml ggml::ggml-base ggml::ggml-cpu)
    set_target_properties(${target} PROPERTIES IMPORTED_GLOBAL TRUE)
  endforeach()
endfunction()
larkspire_find_whisper()
