#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "tests/passkey/soft_key/soft_key.h"

namespace soft_key {

// One open handle on a software key, speaking CTAPHID in 64-byte reports. write() and
// read() follow libfido2's device I/O hooks; write() may run on another thread while
// read() blocks (that is how a CANCEL arrives).
class HidConnection {
 public:
  static constexpr size_t kReportSize = 64;
  using Report = std::array<std::uint8_t, kReportSize>;

  explicit HidConnection(std::shared_ptr<SoftKey> key) : key_(std::move(key)) {}

  // `data` starts with the report id byte. Returns the bytes taken, or -1.
  int write(std::span<const std::uint8_t> data);
  // Waits up to `ms` milliseconds (-1: without end) for a report. Returns its size, or -1.
  int read(std::span<std::uint8_t> out, int ms);

 private:
  struct Incoming {
    std::uint32_t channel;
    std::uint8_t command;
    size_t length;
    std::uint8_t nextSequence;
    std::vector<std::uint8_t> payload;
  };

  void takeFrame(const Report& frame);
  void dispatch(std::uint32_t channel, std::uint8_t command, std::vector<std::uint8_t> payload);
  void queueMessage(std::uint32_t channel, std::uint8_t command,
                    std::span<const std::uint8_t> payload);
  void queueError(std::uint32_t channel, std::uint8_t code);

  const std::shared_ptr<SoftKey> key_;
  std::mutex mutex_;
  std::condition_variable readable_;
  std::deque<Report> outgoing_;
  std::optional<Incoming> incoming_;
  // The channel whose request waits for a touch.
  std::optional<std::uint32_t> awaitingTouch_;
  std::uint32_t lastChannel_ = 0;
};

}  // namespace soft_key
