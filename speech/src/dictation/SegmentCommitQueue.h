#pragma once
// The closed segments of one dictation turn on their way into the text,
// committed strictly in spoken order. A segment is final at once (its local
// text) or awaits a result from the cloud; while one awaits, the segments
// after it are held, and the texts of all that wait show in the preview. A
// plain value owned by the dictation manager, which owns the requests;
// main thread.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace mivela {

class SegmentCommitQueue {
 public:
  using Sequence = std::int64_t;

  // No segment awaits a result, none is held and the preview is empty.
  bool empty() const { return awaiting_.empty() && results_.empty() && preview_.empty(); }
  std::size_t awaitingCount() const { return awaiting_.size(); }

  // A final segment: held behind the segments that wait, its text shown in
  // the preview. False, holding nothing, when nothing waits with text to
  // show: the text then goes in at once.
  bool holdFinal(std::string text);
  // A segment sent to the cloud; its local text shows in the preview until
  // it is committed. Returns its number.
  Sequence enqueueAwaiting(std::string localText);
  // The text of an awaited segment: the cloud's, or the local text when the
  // cloud failed or was too slow. A segment no longer awaited (abandoned,
  // or of an earlier turn) is left as it is.
  void resolve(Sequence sequence, std::string text);
  // Stops waiting for every result; the segments stay in the queue.
  void abandonAwaiting() { awaiting_.clear(); }

  // The next segment's text when it is there, taken off the queue; nothing
  // while the next segment still awaits its result (or none is left).
  std::optional<std::string> takeReady();
  // The next segment's text whether or not its result has come: the result,
  // else the text shown for it (empty when there is neither); nothing, with
  // the queue emptied, once every segment is taken.
  std::optional<std::string> takeNext();
  // Forgets every segment and numbers them from 0 again.
  void reset();

  // The texts that wait, in spoken order, without the empty ones, joined by
  // spaces.
  std::string previewText() const;

 private:
  Sequence nextSequence_ = 0;
  Sequence nextSequenceToCommit_ = 0;
  std::map<Sequence, std::string> results_;
  std::set<Sequence> awaiting_;
  std::deque<std::string> preview_;
};

}  // namespace mivela
