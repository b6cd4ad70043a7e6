#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <exception>
#include <string>
#include <vector>

#include "dictation/error_code.h"
#include "dictation/events.h"
#include "dictation/run_sequence.h"
#include "dictation/runtime.h"
#include "platform/services.h"

int main(int argc, char** argv) {
  platform::installPlatformServices();

  // Both loops are locals: the process ends by an explicit exit from any thread, and static
  // ones would be torn down underneath the threads still using them.
  asio::io_context mainLoop;
  auto keepRunning = asio::make_work_guard(mainLoop);
  asio::thread_pool pool(4);
  dictation::runtime() = {mainLoop.get_executor(), pool.get_executor()};

  asio::co_spawn(mainLoop, dictation::runDictation(std::vector<std::string>(argv, argv + argc)),
                 [](std::exception_ptr failure) {
                   // Every path ends the process itself; reaching here means something threw
                   // that no step expected. Report it rather than hang.
                   std::string message = "The dictation failed unexpectedly.";
                   try {
                     if (failure) std::rethrow_exception(failure);
                   } catch (const std::exception& error) {
                     message = error.what();
                   }
                   dictation::fail(dictation::DictationErrorCode::failed, message);
                 });
  for (;;) mainLoop.run();
}
