/*
 * Drives a dictation engine against a fake speech service and checks the text, failures and
 * shutdown it produces. A test starts the engine, feeds results through the fake transcriber and
 * compares two outputs: the reports made while results arrive, and the transcript returned by stop
 * or finished. Engine work runs on pool threads, so tests wait for a report count or a request
 * count before they rely on it. Some tests hold back the analyzer's completion or block the host's
 * callback to show which operations wait for them and which do not.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>
#include <vector>

#include "tests/engines/analyzer_fixture.h"

namespace {

using namespace std::chrono_literals;
using dictation::FileSource;
using dictation::MicrophoneSource;
using engine_tests::AnalyzerDictationTest;
using engine_tests::kSpeechFile;
using engine_tests::Spawned;

// One row: the results fed in order, the reports they must cause and the transcript at the end. A
// final result is kept and later text is appended after a space; a provisional one stands until
// the next result replaces it. In WorkedExample "how" after the final "hello world" gives "hello
// world how", and the final "how are you" then replaces just the "how".
struct ResultsCase {
  const char* name;
  std::vector<std::pair<std::string, bool>> results;  // text, final
  std::vector<std::string> reported;
  std::string transcript;
};

class AnalyzerResultsTest : public AnalyzerDictationTest,
                            public ::testing::WithParamInterface<ResultsCase> {};

TEST_P(AnalyzerResultsTest, ReportsTheWholeTranscriptForEveryResult) {
  start(FileSource{kSpeechFile});
  // Spawned before the first result is fed, so finished is pending while the whole row goes
  // through.
  Spawned<std::string> finished(runtime, engine->finished());
  for (const auto& [text, isFinal] : GetParam().results) transcriber().result(text, isFinal);
  // The results task asks for another result after handling one, so one request more than the
  // row's size means the whole row was taken. Five results wait for six requests, and the empty
  // row waits for one.
  ASSERT_TRUE(waitForRequests(static_cast<int>(GetParam().results.size()) + 1));
  EXPECT_FALSE(finished.done()) << "finished waits for the end of the results";

  transcriber().end();
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), GetParam().transcript);
  std::vector<std::string> expected;
  for (const auto& text : GetParam().reported) expected.push_back("text: " + text);
  EXPECT_EQ(reports.all(), expected);
}

// Texts are neither trimmed nor compared with the previous report: " leading" and ", then" become
// " leading , then", and the same provisional text twice is reported twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnalyzerResultsTest,
    ::testing::Values(ResultsCase{"WorkedExample",
                                  {{"hello", false},
                                   {"hello wor", false},
                                   {"hello world", true},
                                   {"how", false},
                                   {"how are you", true}},
                                  {"hello", "hello wor", "hello world", "hello world how",
                                   "hello world how are you"},
                                  "hello world how are you"},
                      ResultsCase{"LongerProvisionalReplacesTheShorter",
                                  {{"good", false}, {"good morning", false}},
                                  {"good", "good morning"},
                                  "good morning"},
                      ResultsCase{"FinalDropsPendingProvisionalText",
                                  {{"the cat", true}, {"sad on", false}, {"sat on the mat", true}},
                                  {"the cat", "the cat sad on", "the cat sat on the mat"},
                                  "the cat sat on the mat"},
                      ResultsCase{"LastResultProvisionalIsPartOfTheTranscript",
                                  {{"one", true}, {"two", false}},
                                  {"one", "one two"},
                                  "one two"},
                      ResultsCase{"RepeatedTextIsReportedAgain",
                                  {{"same", false}, {"same", false}},
                                  {"same", "same"},
                                  "same"},
                      ResultsCase{"ResultTextsAreJoinedAsTheyAre",
                                  {{" leading", true}, {", then", true}},
                                  {" leading", " leading , then"},
                                  " leading , then"},
                      ResultsCase{"NoResults", {}, {}, ""}),
    engine_tests::RowName());

// The results task must not own the engine while it waits for a result, or a silent speech service
// would keep a released engine alive. The test drops the owners one by one and watches through
// weak pointers when the engine and the transcriber go.
TEST_F(AnalyzerDictationTest, ReleasedEngineEndsTheResultsTaskWithoutCallbacks) {
  start(FileSource{kSpeechFile});
  transcriber().result("kept", true);
  ASSERT_TRUE(runtime.runUntil([&] { return reports.size() == 1; }));
  // The report can reach the host while the task still holds the engine for that result; it
  // lets go before it asks for the next one.
  ASSERT_TRUE(waitForRequests(2));

  // Only the results task holds the transcriber from here on.
  std::weak_ptr<fakes::FakeTranscriber> watched = platform.analyzers.transcribers.back();
  // Taken before the list is cleared, because transcriber() reads the list's last entry. The
  // reference stays valid afterwards since the results task still owns the object.
  auto& results = transcriber();
  platform.analyzers.transcribers.clear();
  std::weak_ptr<dictation::AnalyzerDictation> released = engine;
  engine.reset();
  EXPECT_TRUE(released.expired()) << "nothing but the driver keeps the engine alive";

  // The waiting task can't notice that the engine is gone until something wakes it. This result
  // does so, and its text is discarded.
  results.result("dropped", false);
  EXPECT_TRUE(runtime.runUntil([&] { return watched.expired(); }))
      << "the results task ends at the next result";
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"text: kept"}));
}

// The error ends the reading of results, so the result queued behind it is neither reported nor
// added to the transcript.
TEST_F(AnalyzerDictationTest, ResultsErrorCallsOnFailureOnceAndStopKeepsTheText) {
  start(MicrophoneSource{});
  transcriber().result("before the error", true);
  transcriber().fail("The speech service crashed.");
  transcriber().result("after the error", true);
  ASSERT_TRUE(runtime.runUntil([&] { return reports.size() == 2; }));

  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish());
  // value() rethrows what the operation threw, so this also shows that stop returns the text
  // gathered so far and does not raise the earlier failure again.
  EXPECT_EQ(stopped.value(), "before the error");
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"text: before the error",
                                                     "failure: The speech service crashed."}));
  EXPECT_EQ(analyzer().finalizeCalls.load(), 1) << "its failure is ignored";
}

TEST_F(AnalyzerDictationTest, StopEndsCaptureFinalizesAndWaitsForTheLastResults) {
  int finalizations = 0;
  // The last words and the end of the results come from inside the first finalization, while stop
  // is waiting. The second stop finalizes again, when the results have already ended, so that call
  // just completes.
  analyzer().onFinalize = [&](platform::CompletionHandler done) {
    if (finalizations++ == 0) {
      transcriber().result("hello world", true);
      transcriber().end();
    }
    done(std::nullopt);
  };
  start(MicrophoneSource{});
  transcriber().result("hello", false);
  ASSERT_TRUE(runtime.runUntil([&] { return reports.size() == 1; }));

  Spawned<std::string> first(runtime, engine->stop());
  ASSERT_TRUE(first.finish());
  EXPECT_EQ(first.value(), "hello world");
  EXPECT_EQ(audio->calls, (std::vector<std::string>{"installTap", "start", "removeTap"}));
  EXPECT_EQ(audio->stopCalls, 1);
  EXPECT_FALSE(analyzer().startedSequence->next().has_value()) << "the input sequence ended";

  // A repeated stop returns the same transcript. It asks the analyzer to finalize again, taking
  // finalizeCalls to 2, but leaves the removed tap alone, so tapRemovals stays at 1.
  Spawned<std::string> second(runtime, engine->stop());
  ASSERT_TRUE(second.finish());
  EXPECT_EQ(second.value(), "hello world");
  EXPECT_EQ(analyzer().finalizeCalls.load(), 2);
  EXPECT_EQ(audio->tapRemovals, 1);

  Spawned<std::string> finished(runtime, engine->finished());
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), "hello world");
  // The last text may still be on its way to the host when the transcript closes; the final
  // carries it either way.
  using Reports = std::vector<std::string>;
  EXPECT_THAT(reports.all(), ::testing::AnyOf(Reports{"text: hello"},
                                              Reports{"text: hello", "text: hello world"}));
}

TEST_F(AnalyzerDictationTest, StopPastTheDeadlineKeepsTheFirstPassWordsAndReportsNothingMore) {
  // The second pass never gets through what is left.
  auto heldFinalization = std::make_shared<platform::CompletionHandler>();
  // The completion handler is parked instead of called, which keeps finalization pending through
  // the checks. The last line of the test completes it.
  analyzer().onFinalize = [heldFinalization](platform::CompletionHandler done) {
    *heldFinalization = std::move(done);
  };
  start(MicrophoneSource{});
  transcriber().result("hello world", true);
  transcriber().result("how are", false);
  ASSERT_TRUE(runtime.runUntil([&] { return reports.size() == 2; }));

  Spawned<std::string> stopped(runtime, engine->stop());
  // finish gives up after 5000 ms by default, so the deadline inside stop has to fall within that
  // time.
  ASSERT_TRUE(stopped.finish()) << "stop waits for the second pass only until its deadline";
  // Without the second pass the transcript is the final text plus the provisional text still
  // standing: "hello world" and "how are".
  EXPECT_EQ(stopped.value(), "hello world how are");
  ASSERT_TRUE(runtime.runUntil([&] { return analyzer().cancelCalls == 1; }))
      << "the analyzer's remaining work is cancelled";

  // A final result that comes after all is not reported after the final text.
  transcriber().result("how are you", true);
  transcriber().end();
  // Gives the late result its chance to be handled, so the unchanged reports below mean it was
  // ignored and not merely slow.
  runtime.drain();
  EXPECT_EQ(reports.all(),
            (std::vector<std::string>{"text: hello world", "text: hello world how are"}));
  (*heldFinalization)(std::nullopt);
}

// Taking results and writing texts to the host must be independent: a callback stuck in its first
// text may delay neither the results behind it nor stop.
TEST_F(AnalyzerDictationTest, AHostThatStopsReadingHoldsUpNeitherTheResultsNorTheFinal) {
  // Writing the first text waits until the host reads again.
  std::promise<void> hostReads;
  // A shared_future can be copied along with the callback and waited on once per text. After
  // set_value those waits return at once.
  std::shared_future<void> reading = hostReads.get_future().share();
  auto slowHost = [this, reading](const std::string& text) {
    reading.wait();
    reports.text()(text);
  };
  // The callbacks are given at construction, so the engine made by the setup is replaced here,
  // before start.
  engine = std::make_shared<dictation::AnalyzerDictation>(platform::Locale{"en-US"}, slowHost,
                                                          reports.failure());
  auto heldFinalization = std::make_shared<platform::CompletionHandler>();
  analyzer().onFinalize = [heldFinalization](platform::CompletionHandler done) {
    *heldFinalization = std::move(done);
  };
  start(MicrophoneSource{});
  transcriber().result("hello", false);
  transcriber().result("hello world", true);
  transcriber().result("how are", false);
  // Three results and the request for a further one make four.
  ASSERT_TRUE(waitForRequests(4)) << "every result is taken while the first is being written";

  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish()) << "the final does not wait for the host";
  EXPECT_EQ(stopped.value(), "hello world how are");

  // Stop has already returned the final text, so the release completes just the write in progress.
  // "hello" arrives, while "hello world" and "hello world how are" are dropped.
  hostReads.set_value();
  ASSERT_TRUE(runtime.runUntil([&] { return reports.size() == 1; }));
  runtime.drain();
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"text: hello"}))
      << "what was still queued at the final is superseded by it";
  (*heldFinalization)(std::nullopt);
}

// A file behaves the opposite way to a stopped microphone: the final text is held back until the
// queued texts are written, so none of them is superseded.
TEST_F(AnalyzerDictationTest, AFileWritesEveryTextBeforeItsFinal) {
  std::promise<void> hostReads;
  std::shared_future<void> reading = hostReads.get_future().share();
  auto slowHost = [this, reading](const std::string& text) {
    reading.wait();
    reports.text()(text);
  };
  engine = std::make_shared<dictation::AnalyzerDictation>(platform::Locale{"en-US"}, slowHost,
                                                          reports.failure());
  start(FileSource{kSpeechFile});
  transcriber().result("one", true);
  transcriber().result("two", true);
  transcriber().end();

  Spawned<std::string> finished(runtime, engine->finished());
  // The results have ended by now, which leaves the blocked host as the reason why finished is
  // still pending.
  runtime.drain();
  EXPECT_FALSE(finished.done()) << "the final waits for the texts ahead of it";
  hostReads.set_value();
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), "one two");
  EXPECT_EQ(reports.all(), (std::vector<std::string>{"text: one", "text: one two"}));
}

TEST_F(AnalyzerDictationTest, CancelReturnsAtOnceWhileTheAnalyzerIsBusy) {
  const auto testThread = std::this_thread::get_id();
  // The cancel hook runs on another thread than the test, so this mutex guards both the thread id
  // and the held callback.
  std::mutex mutex;
  std::optional<std::thread::id> cancelThread;
  std::function<void()> heldCancellation;
  analyzer().onCancel = [&](std::function<void()> done) {
    std::lock_guard lock(mutex);
    cancelThread = std::this_thread::get_id();
    heldCancellation = std::move(done);  // the analyzer takes its time
  };
  start(MicrophoneSource{});
  transcriber().result("half", false);
  ASSERT_TRUE(runtime.runUntil([&] { return reports.size() == 1; }));

  engine->cancel();
  // Read without waiting: the tap, the audio engine and the input sequence must be shut by the
  // time cancel returns. The analyzer's own cancellation follows later and has to be waited for.
  EXPECT_FALSE(audio->tapInstalled());
  EXPECT_EQ(audio->stopCalls, 1);
  EXPECT_FALSE(analyzer().startedSequence->next().has_value());
  ASSERT_TRUE(runtime.runUntil([&] { return analyzer().cancelCalls == 1; }));
  {
    std::lock_guard lock(mutex);
    EXPECT_NE(cancelThread, testThread) << "the analyzer is cancelled in the background";
  }

  // The results task was asked to end, though the transcriber never ended its results.
  Spawned<std::string> finished(runtime, engine->finished());
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), "half");
  EXPECT_EQ(reports.size(), 1u) << "cancel reports nothing";
  // The callback is dropped without being called, so nothing above depended on the analyzer
  // completing its cancellation.
  std::lock_guard lock(mutex);
  heldCancellation = nullptr;
}

// With no session there is nothing to finalize or capture to end, so stop and finished return
// empty text, and a cancel between them changes nothing.
TEST_F(AnalyzerDictationTest, OperationsBeforeAnyStartDoNothing) {
  Spawned<std::string> stopped(runtime, engine->stop());
  ASSERT_TRUE(stopped.finish());
  EXPECT_EQ(stopped.value(), "");
  engine->cancel();
  Spawned<std::string> finished(runtime, engine->finished());
  ASSERT_TRUE(finished.finish());
  EXPECT_EQ(finished.value(), "");
  EXPECT_EQ(analyzer().finalizeCalls.load(), 0);
  EXPECT_EQ(audio->stopCalls, 0);
}

TEST_F(AnalyzerDictationTest, CaptureBreakdownIsAFailureUntilStopOrCancel) {
  start(MicrophoneSource{});
  // The report is checked with no wait, so the failure has to reach the callback before interrupt
  // returns.
  audio->interrupt("Connection to the audio server was lost.");
  EXPECT_EQ(reports.all(),
            (std::vector<std::string>{"failure: Connection to the audio server was lost."}));

  // Once capture has been cancelled, the same breakdown is no longer news to the host, and the
  // count stays at one.
  engine->cancel();
  audio->interrupt("Connection to the audio server was lost.");
  EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
