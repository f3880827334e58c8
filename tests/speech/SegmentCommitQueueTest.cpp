// The order in which closed dictation segments go into the text, without a
// dictation manager: final segments, segments awaiting the cloud, their
// results arriving in any order, and the flush of a turn that ends early.

#include "SegmentCommitQueue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mivela {
namespace {

using ::testing::ElementsAreArray;

// One arrival: a final segment, a segment sent to the cloud (its local
// text), the result of the n-th segment sent, a flush, or a new turn.
struct Step {
  enum class Kind { final, awaiting, result, flush, reset } kind;
  std::string text;
  // Index into Dictation::sent. It counts only segments sent to the cloud since the last reset,
  // not finals: after awaiting a, final 中, awaiting c, the result for c is number 1.
  int awaited = 0;
};
// The word final is reserved only in certain places in C++, so it can name a function and an
// enumerator.
Step final(std::string text) { return {Step::Kind::final, std::move(text)}; }
Step awaiting(std::string localText) { return {Step::Kind::awaiting, std::move(localText)}; }
Step result(int awaited, std::string text) { return {Step::Kind::result, std::move(text), awaited}; }
Step flush() { return {Step::Kind::flush, ""}; }
Step reset() { return {Step::Kind::reset, ""}; }

struct Arrivals {
  std::string name;
  std::vector<Step> steps;
  std::vector<std::string> committed;
  // What previewText gives after the last step: the local texts still held, joined by a space,
  // with empty ones left out.
  std::string preview;
};

// Drives the queue as the dictation manager does.
struct Dictation {
  SegmentCommitQueue queue;
  // The sequence numbers handed out by the queue, in order of sending, so that a step can name its
  // segment by a plain index.
  std::vector<SegmentCommitQueue::Sequence> sent;
  std::vector<std::string> committed;

  // Loops because one result can release several texts: when C and B have arrived and A comes
  // last, all three are taken in one go.
  void takeReady() {
    while (const auto text = queue.takeReady()) committed.push_back(*text);
  }
  void apply(const Step& step) {
    switch (step.kind) {
      case Step::Kind::final:
        // True means the queue has kept the text behind a waiting segment. False means nothing was
        // ahead of it, and the caller must commit the text itself or it is lost.
        if (queue.holdFinal(step.text)) {
          takeReady();
        } else {
          committed.push_back(step.text);
        }
        break;
      case Step::Kind::awaiting: sent.push_back(queue.enqueueAwaiting(step.text)); break;
      case Step::Kind::result:
        // The checked at() throws on an index that was never sent, so a mistake in the table fails
        // the test instead of reading past the end.
        queue.resolve(sent.at(step.awaited), step.text);
        takeReady();
        break;
      case Step::Kind::flush:
        // Once waiting is given up, the loop can take everything left in spoken order: the cloud's
        // text where it came, the local text otherwise. With a and b sent, 中 held and only B back,
        // it yields a, B, 中.
        queue.abandonAwaiting();
        while (const auto text = queue.takeNext()) {
          // An empty text is still an entry, distinct from nullopt, so the loop passes over it and
          // goes on to those behind it.
          if (!text->empty()) committed.push_back(*text);
        }
        break;
      case Step::Kind::reset:
        queue.reset();
        // Cleared together with the queue, so that result(0) after a reset means the first segment
        // of the new turn. After a flush the list stays, which lets a late result name its old
        // segment.
        sent.clear();
        break;
    }
  }
};

TEST(SegmentCommitQueueTest, CommitsInSpokenOrderWhateverOrderTheResultsArriveIn) {
  const std::vector<Arrivals> cases = {
      {"finals go in at once", {final("一"), final("二")}, {"一", "二"}, ""},
      {"a final waits behind a segment at the cloud",
       {awaiting("yi"), final("二")},
       {},
       "yi 二"},
      {"the cloud's text replaces the local one, then the held final follows",
       {awaiting("yi"), final("二"), result(0, "一")},
       {"一", "二"},
       ""},
      {"results in spoken order", {awaiting("a"), awaiting("b"), result(0, "A"), result(1, "B")}, {"A", "B"}, ""},
      {"a later result waits for the earlier one; the preview keeps the local texts",
       {awaiting("a"), awaiting("b"), result(1, "B")},
       {},
       "a b"},
      {"results in reverse order",
       {awaiting("a"), awaiting("b"), awaiting("c"), result(2, "C"), result(1, "B"), result(0, "A")},
       {"A", "B", "C"},
       ""},
      {"a final between two cloud segments",
       {awaiting("a"), final("中"), awaiting("c"), result(1, "C"), result(0, "A")},
       {"A", "中", "C"},
       ""},
      {"a flush commits the results that came and the local text of the rest",
       {awaiting("a"), awaiting("b"), final("中"), result(1, "B"), flush()},
       {"a", "B", "中"},
       ""},
      {"a flush skips empty texts", {awaiting(""), final("二"), flush()}, {"二"}, ""},
      {"a segment at the cloud with no local text still holds the next one back",
       {awaiting(""), final("二")},
       {},
       "二"},
      {"a new turn forgets what waited and numbers from 0",
       {awaiting("a"), final("二"), reset(), awaiting("x"), result(0, "X"), final("三")},
       {"X", "三"},
       ""},
      {"a result after the flush is dropped",
       {awaiting("a"), flush(), result(0, "A"), final("二")},
       {"a", "二"},
       ""},
  };
  for (const Arrivals& arrivals : cases) {
    SCOPED_TRACE(arrivals.name);
    // A new queue for each case, so no sequence number or held text carries over from the one
    // before.
    Dictation run;
    for (const Step& step : arrivals.steps) run.apply(step);
    EXPECT_THAT(run.committed, ElementsAreArray(arrivals.committed));
    EXPECT_EQ(run.queue.previewText(), arrivals.preview);
  }
}

}  // namespace
}  // namespace mivela
