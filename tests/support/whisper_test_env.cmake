# What a test that runs the helper with the analyzer adds to its environment: the small model,
# from a cache inside the build folder, never the user's. The hub is an address where nothing
# answers, so that a test that would download a model fails instead; only the fixture that
# installs the test models (whisper_model) reaches the hub, as a user's first run does.
set(WHISPER_TEST_CACHE ${CMAKE_BINARY_DIR}/test-cache)
set(WHISPER_TEST_MODEL_ENV LARKSPIRE_WHISPER_MODEL=tiny XDG_CACHE_HOME=${WHISPER_TEST_CACHE})
set(WHISPER_TEST_ENV ${WHISPER_TEST_MODEL_ENV} HF_ENDPOINT=http://127.0.0.1:1)
# Cores a test that runs the analyzer keeps busy: the model decodes on up to four threads, which
# wait for each other spinning, so that more of them at once than there are cores make every
# dictation many times slower. Set as the tests' PROCESSORS, it keeps ctest -j from doing that.
set(WHISPER_TEST_PROCESSORS 4)
