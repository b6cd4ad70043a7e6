/*
 * Carries CTAPHID messages between a host and the key's authenticator, in fixed-size reports.
 * write() passes a report to takeFrame(), which gathers a message in incoming_ and hands it to
 * dispatch() when complete; answers are split into reports on outgoing_, which read() gives out
 * one at a time. mutex_ guards all this state, and the private methods expect the caller to hold
 * it. A request that needs a touch leaves its channel in awaitingTouch_, and read() then produces
 * keepalives until a CANCEL or an INIT ends the wait.
 */
#include "tests/passkey/soft_key/hid_connection.h"

#include <algorithm>
#include <chrono>

#include "tests/passkey/soft_key/ctap_status.h"

namespace soft_key {
namespace {

constexpr std::uint32_t kBroadcastChannel = 0xffffffff;
// Tells the first report of a message from a continuation, whose fifth byte is a sequence number
// and so stays below 0x80.
constexpr std::uint8_t kInitFrameBit = 0x80;
// The header takes 4 bytes of channel, 1 of command and 2 of length, which leaves 57 of 64 for
// data.
constexpr size_t kInitData = HidConnection::kReportSize - 7;
// Here the header is 4 bytes of channel and 1 of sequence, which leaves 59.
constexpr size_t kContinuationData = HidConnection::kReportSize - 5;
// Sequence numbers run from 0 to 127, so a message holds at most 57 + 128 * 59 = 7609 bytes.
constexpr size_t kMaxMessage = kInitData + 128 * kContinuationData;

enum HidCommand : std::uint8_t {
  kPing = 0x01,
  kInit = 0x06,
  kCbor = 0x10,
  kCancel = 0x11,
  kKeepalive = 0x3b,
  kError = 0x3f,
};

enum HidError : std::uint8_t {
  kHidInvalidCommand = 0x01,
  kHidInvalidLength = 0x03,
  kHidInvalidSequence = 0x04,
  kHidChannelBusy = 0x06,
  kHidInvalidChannel = 0x0b,
};

constexpr std::uint8_t kKeepaliveUpNeeded = 0x02;
constexpr std::uint8_t kCapabilityCbor = 0x04;
constexpr std::uint8_t kCapabilityNoMsg = 0x08;
// How often a request that waits for a touch tells the host it is still alive.
constexpr auto kKeepaliveInterval = std::chrono::milliseconds(100);

std::uint32_t readChannel(const HidConnection::Report& frame) {
  return std::uint32_t{frame[0]} << 24 | std::uint32_t{frame[1]} << 16 |
         std::uint32_t{frame[2]} << 8 | frame[3];
}

void putChannel(std::uint8_t* out, std::uint32_t channel) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(channel >> (24 - 8 * i));
}

}  // namespace

int HidConnection::write(std::span<const std::uint8_t> data) {
  // The first byte is the report id, which a CTAPHID key does not use.
  if (data.size() != kReportSize + 1 || !key_->attached()) return -1;
  Report frame{};
  std::copy(data.begin() + 1, data.end(), frame.begin());
  {
    std::lock_guard lock(mutex_);
    takeFrame(frame);
  }
  // Wakes a read() that blocks on another thread, after the lock is released so that it can go on
  // at once.
  readable_.notify_all();
  return static_cast<int>(data.size());
}

void HidConnection::takeFrame(const Report& frame) {
  const std::uint32_t channel = readChannel(frame);
  if (frame[4] & kInitFrameBit) {
    const std::uint8_t command = frame[4] & ~kInitFrameBit;
    const size_t length = size_t{frame[5]} << 8 | frame[6];
    // Handled before incoming_ is touched and without passing dispatch(), whose busy check would
    // turn it away. A CANCEL that matches no waiting request gets no answer.
    if (command == kCancel) {
      if (awaitingTouch_ == channel) {
        awaitingTouch_.reset();
        key_->noteCancelled();
        const std::uint8_t cancelled[] = {kKeepaliveCancel};
        queueMessage(channel, kCbor, cancelled);
      }
      return;
    }
    if (length > kMaxMessage) {
      queueError(channel, kHidInvalidLength);
      return;
    }
    const auto data = std::span(frame).subspan(7, std::min(length, kInitData));
    incoming_ = Incoming{channel, command, length, 0, {data.begin(), data.end()}};
  } else {
    if (!incoming_ || incoming_->channel != channel) return;
    // Numbers start at 0 and must follow without a gap; otherwise the whole message is dropped.
    if (frame[4] != incoming_->nextSequence++) {
      incoming_.reset();
      queueError(channel, kHidInvalidSequence);
      return;
    }
    // The last report is padded, so only the missing bytes are taken. A 100-byte message has 57 in
    // its first report and 43 in the next, whose other 16 are ignored.
    const size_t missing = incoming_->length - incoming_->payload.size();
    const auto data = std::span(frame).subspan(5, std::min(missing, kContinuationData));
    incoming_->payload.insert(incoming_->payload.end(), data.begin(), data.end());
  }
  // A message of up to 57 bytes is complete with its first report.
  if (incoming_ && incoming_->payload.size() == incoming_->length) {
    Incoming done = std::move(*incoming_);
    incoming_.reset();
    dispatch(done.channel, done.command, std::move(done.payload));
  }
}

void HidConnection::dispatch(std::uint32_t channel, std::uint8_t command,
                             std::vector<std::uint8_t> payload) {
  if (command == kInit) {
    if (payload.size() != 8) return queueError(channel, kHidInvalidLength);
    // A new channel for a broadcast INIT; the same one when a channel resynchronises.
    const std::uint32_t assigned = channel == kBroadcastChannel ? ++lastChannel_ : channel;
    // The reply repeats the 8 bytes the host sent, by which it knows its own answer, then gives
    // the channel in bytes 8 to 11.
    std::vector<std::uint8_t> reply(payload);
    reply.resize(17);
    putChannel(reply.data() + 8, assigned);
    reply[12] = 2;  // CTAPHID protocol version
    reply[13] = 1;  // device version: major, minor, build
    reply[14] = 0;
    reply[15] = 0;
    reply[16] = kCapabilityCbor | kCapabilityNoMsg;
    awaitingTouch_.reset();
    return queueMessage(channel, kInit, reply);
  }
  // Channels are handed out counting up from 1, so any number above lastChannel_ was never
  // assigned.
  if (channel == kBroadcastChannel || channel == 0 || channel > lastChannel_) {
    return queueError(channel, kHidInvalidChannel);
  }
  if (awaitingTouch_) return queueError(channel, kHidChannelBusy);
  switch (command) {
    case kPing:
      return queueMessage(channel, kPing, payload);
    case kCbor: {
      Reply reply = key_->authenticator().handle(payload);
      // Nothing is queued yet: the channel is only remembered, and the answer comes from
      // takeFrame() when the host cancels.
      if (reply.awaitingTouch) {
        awaitingTouch_ = channel;
        key_->noteAwaitingTouch();
        return;
      }
      std::vector<std::uint8_t> message{reply.status};
      message.insert(message.end(), reply.body.begin(), reply.body.end());
      return queueMessage(channel, kCbor, message);
    }
    default:
      return queueError(channel, kHidInvalidCommand);
  }
}

void HidConnection::queueMessage(std::uint32_t channel, std::uint8_t command,
                                 std::span<const std::uint8_t> payload) {
  Report frame{};
  putChannel(frame.data(), channel);
  frame[4] = command | kInitFrameBit;
  frame[5] = static_cast<std::uint8_t>(payload.size() >> 8);
  frame[6] = static_cast<std::uint8_t>(payload.size());
  size_t taken = std::min(payload.size(), kInitData);
  std::copy_n(payload.begin(), taken, frame.begin() + 7);
  outgoing_.push_back(frame);
  // A payload of up to 57 bytes, even an empty one, skips this loop. Each report is cleared first,
  // so that a short last part is followed by zeros and not by old data.
  for (std::uint8_t sequence = 0; taken < payload.size(); ++sequence) {
    frame.fill(0);
    putChannel(frame.data(), channel);
    frame[4] = sequence;
    const size_t part = std::min(payload.size() - taken, kContinuationData);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(taken), part, frame.begin() + 5);
    outgoing_.push_back(frame);
    taken += part;
  }
}

void HidConnection::queueError(std::uint32_t channel, std::uint8_t code) {
  const std::uint8_t payload[] = {code};
  queueMessage(channel, kError, payload);
}

// Each pass looks at the queue before the deadline, so a wait of 0 ms still returns a report that
// is ready.
int HidConnection::read(std::span<std::uint8_t> out, int ms) {
  if (out.size() < kReportSize) return -1;
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock lock(mutex_);
  while (true) {
    if (!key_->attached()) return -1;
    if (!outgoing_.empty()) {
      std::copy(outgoing_.front().begin(), outgoing_.front().end(), out.begin());
      outgoing_.pop_front();
      return static_cast<int>(kReportSize);
    }
    const auto now = Clock::now();
    if (now >= deadline) return -1;
    // Wake at least every keepalive interval: to send a keepalive while a touch is
    // awaited, and to notice a key that was detached.
    const auto wake = std::min(deadline, now + kKeepaliveInterval);
    // wait_until gives false when the time ran out with nothing queued. The keepalive queued then
    // is returned by the next pass of the loop.
    if (!readable_.wait_until(lock, wake, [this] { return !outgoing_.empty(); }) &&
        awaitingTouch_ && Clock::now() < deadline) {
      const std::uint8_t upNeeded[] = {kKeepaliveUpNeeded};
      queueMessage(*awaitingTouch_, kKeepalive, upNeeded);
      key_->noteKeepaliveSent();
    }
  }
}

}  // namespace soft_key
