/*
 * Hands out dictated segments in spoken order although their transcriptions may finish in another.
 * Each segment takes the next sequence number, and its result waits in results_ until its turn.
 * takeReady() stops at a segment still awaited; takeNext() passes it, using its local text. The
 * front of preview_ belongs to nextSequenceToCommit_, so both must advance together.
 */
#include "SegmentCommitQueue.h"

#include <utility>

namespace mivela {

bool SegmentCommitQueue::holdFinal(std::string text) {
  // False means that nothing is pending and the text was not stored, so the caller still has to
  // handle it.
  if (awaiting_.empty() && results_.empty() && previewText().empty()) return false;
  const Sequence sequence = nextSequence_++;
  preview_.push_back(text);
  results_[sequence] = std::move(text);
  return true;
}

SegmentCommitQueue::Sequence SegmentCommitQueue::enqueueAwaiting(std::string localText) {
  const Sequence sequence = nextSequence_++;
  preview_.push_back(std::move(localText));
  awaiting_.insert(sequence);
  return sequence;
}

void SegmentCommitQueue::resolve(Sequence sequence, std::string text) {
  // Drops a second answer, or one for a segment takeNext() has already passed.
  if (awaiting_.erase(sequence) == 0) return;
  results_[sequence] = std::move(text);
}

std::optional<std::string> SegmentCommitQueue::takeReady() {
  const auto it = results_.find(nextSequenceToCommit_);
  if (it == results_.end()) return std::nullopt;
  std::string text = std::move(it->second);
  results_.erase(it);
  ++nextSequenceToCommit_;
  if (!preview_.empty()) preview_.pop_front();
  return text;
}

std::optional<std::string> SegmentCommitQueue::takeNext() {
  if (nextSequenceToCommit_ >= nextSequence_) {
    results_.clear();
    preview_.clear();
    return std::nullopt;
  }
  std::string text;
  if (const auto it = results_.find(nextSequenceToCommit_); it != results_.end()) {
    text = std::move(it->second);
    results_.erase(it);
    if (!preview_.empty()) preview_.pop_front();
  } else if (!preview_.empty()) {
    text = std::move(preview_.front());
    preview_.pop_front();
  }
  awaiting_.erase(nextSequenceToCommit_);
  ++nextSequenceToCommit_;
  return text;
}

void SegmentCommitQueue::reset() { *this = SegmentCommitQueue(); }

std::string SegmentCommitQueue::previewText() const {
  std::string joined;
  for (const std::string& text : preview_) {
    if (text.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  return joined;
}

}  // namespace mivela
