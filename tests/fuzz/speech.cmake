# The acoustic-model files, which PocketSphinx trusts once they pass these checks.
larkspire_fuzz_target(fuzz_model_files LIBRARIES larkspire_speech_model_files)

# The written form's number grammar over decoder words.
larkspire_fuzz_target(fuzz_spoken_numbers LIBRARIES larkspire_linux_speech_written)

# The checkpoint's tensor file, converted for whisper.cpp, and whisper.cpp's model file, which
# is checked before every load.
larkspire_fuzz_target(fuzz_safetensors LIBRARIES larkspire_whisper_model_format)
larkspire_fuzz_target(fuzz_whisper_model_check LIBRARIES larkspire_whisper_model_format)

# The kernel's processor counts, which choose how many threads decode.
larkspire_fuzz_target(fuzz_processor_ticks LIBRARIES larkspire_processor_load)
