# Audio files through the libsndfile reader, the mono mix and the soxr conversions, and the
# decoders' input stage.
larkspire_fuzz_target(fuzz_audio_file
  LIBRARIES larkspire_audio_files larkspire_speech_input larkspire_dictation_edges)
