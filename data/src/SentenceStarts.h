#pragma once
// Which words open the clauses of general writing: for each word of a
// sentence model of general text, how much likelier a clause opens with it
// than the word stands anywhere (P(word | bound) / P(word), written by
// mivela_sentence_end_scores). The engine scores the first word of a
// sentence with it (但是, 请 and 我 open many, 的 and 吗 hardly any).

#include <vector>

#include "ClauseEnds.h"

namespace mivela::data {

struct SentenceStarts {
  // Ratios that move less than this in log10 either way are left out: the
  // words the model lists after no bound get its back-off weight, about 1.
  static constexpr double kMinLog10Change = 0.05;
  // A word is raised only where a clause opens with it at least this much
  // likelier than it stands anywhere: 为 (1.38) would otherwise open
  // 未压缩的文件 and 未指定目标文件夹, whose 未 the model lists after no
  // bound. Measured with the lattice's weight 1.5, first candidates /
  // characters / top five right on the odd lines of the development set
  // and on the everyday set: every raise kept (ratios of 1.12 and more):
  // 75.2 / 96.30 / 84.5 and 90.8 / 98.02 / 95.5 %; from 1.28: the same;
  // from 1.42 and from 1.65: 75.4 / 96.32 / 84.5 and 90.8 / 98.02 / 95.5 %;
  // from 2: 75.2 / 96.27 / 84.5 % and as before (the even lines: 76.7 /
  // 96.43 / 86.5 % keeping every raise, 76.8 / 96.44 / 86.6 % from 1.42).
  static constexpr double kLowestRaise = 1.5;

  // The ratios worth a row entry, in the order given: those that lower by
  // kMinLog10Change or more and those of kLowestRaise or more; ratios of 0
  // or less tell nothing and are left out.
  static std::vector<ClauseEnds::Association> kept(const std::vector<ClauseEnds::Association>& ratios);
};

}  // namespace mivela::data
