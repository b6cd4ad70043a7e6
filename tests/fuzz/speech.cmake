# The acoustic-model files, which PocketSphinx trusts once they pass these checks.
larkspire_fuzz_target(fuzz_model_files LIBRARIES larkspire_speech_model_files)
