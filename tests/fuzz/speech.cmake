# The written form's number grammar over decoder words.
larkspire_fuzz_target(fuzz_spoken_numbers
  SOURCES ${ROOT}/platform/linux/speech/written/spoken_numbers.cpp)
