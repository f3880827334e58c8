/*
 * Holds the fixed list of fuzzy pinyin options and groups options into sections by category.
 * Categories are matched as text against fuzzyCategoryOrder(), so an option whose category is not
 * listed there is dropped from the result. Both lists are built on first use and shared by
 * reference.
 */
#include "mivela/core/FuzzyPinyinOption.h"

namespace mivela {

// The first string of a row is the key its setting is saved under, so changing it would detach the
// stored choice. Row order matters too, as it becomes the order within a section.
const std::vector<FuzzyPinyinOption>& fuzzyOptionTable() {
  // Row 9 is the l/r rule shown as "r-l"; it comes before f/h on the page,
  // unlike the correction engine's rule order.
  static const std::vector<FuzzyPinyinOption> table{
      {"fuzzy_zh_z", "zh-z", "知-资", "声母"},
      {"fuzzy_ch_c", "ch-c", "吃-慈", "声母"},
      {"fuzzy_sh_s", "sh-s", "诗-私", "声母"},
      {"fuzzy_l_n", "l-n", "来-奈", "声母"},
      {"fuzzy_p_b", "p-b", "胖-搬", "声母"},
      {"fuzzy_t_d", "t-d", "推-堆", "声母"},
      {"fuzzy_q_c", "q-c", "七-次", "声母"},
      {"fuzzy_r_n", "r-n", "软-暖", "声母"},
      {"fuzzy_l_r", "r-l", "软-乱", "声母"},
      {"fuzzy_f_h", "f-h", "飞-黑", "声母"},
      {"fuzzy_g_k", "g-k", "哥-科", "声母"},
      {"fuzzy_ang_an", "ang-an", "张-站", "韵母"},
      {"fuzzy_eng_en", "eng-en", "生-森", "韵母"},
      {"fuzzy_in_ing", "in-ing", "因-英", "韵母"},
      {"fuzzy_ian_iang", "ian-iang", "年-娘", "韵母"},
      {"fuzzy_uan_uang", "uan-uang", "关-光", "韵母"},
      {"fuzzy_e_i", "e-i", "了-里", "韵母"},
      {"fuzzy_ai_an", "ai-an", "买-慢", "韵母"},
      {"fuzzy_ong_un", "ong-un", "中-春", "韵母"},
      {"fuzzy_ong_eng", "ong-eng", "中-生", "韵母"},
      {"fuzzy_iong_un", "iong-un", "雄-春", "韵母"},
      {"fuzzy_fei_hui", "fei-hui", "飞-会", "音节"},
      {"fuzzy_hu_fu", "hu-fu", "湖-福", "音节"},
      {"fuzzy_wang_huang", "wang-huang", "王-黄", "音节"},
      {"fuzzy_v_u_conversion", "v-u", "ü和u互转", "其他"},
  };
  return table;
}

// A new category in the table needs an entry here as well.
const std::vector<std::string>& fuzzyCategoryOrder() {
  static const std::vector<std::string> order{"声母", "韵母", "音节", "其他"};
  return order;
}

std::vector<std::pair<std::string, std::vector<FuzzyPinyinOption>>> groupFuzzyOptionsByCategory(
    const std::vector<FuzzyPinyinOption>& options) {
  std::vector<std::pair<std::string, std::vector<FuzzyPinyinOption>>> sections;
  for (const auto& category : fuzzyCategoryOrder()) {
    std::vector<FuzzyPinyinOption> rows;
    // Rescanning the whole list for each category keeps the input order; the full table gives
    // sections of 11, 10, 3 and 1 rows.
    for (const auto& option : options) {
      if (option.category == category) rows.push_back(option);
    }
    // A category without options gets no section.
    if (!rows.empty()) sections.emplace_back(category, std::move(rows));
  }
  return sections;
}

}  // namespace mivela
