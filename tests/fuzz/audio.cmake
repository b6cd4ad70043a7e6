# Audio files through the libsndfile reader, the mono mix and the soxr conversions.
pkg_check_modules(FUZZ_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(FUZZ_SOXR REQUIRED IMPORTED_TARGET soxr)

larkspire_fuzz_target(fuzz_audio_file
  SOURCES ${ROOT}/platform/linux/audio/sndfile_audio_file.cpp ${ROOT}/platform/linux/audio/soxr_converter.cpp
          ${ROOT}/platform/linux/speech/engine/speech_input.cpp ${ROOT}/platform/linux/audio/pcm_buffer.cpp
          ${ROOT}/dictation/engines/audio_format.cpp
  LIBRARIES PkgConfig::FUZZ_SNDFILE PkgConfig::FUZZ_SOXR)
