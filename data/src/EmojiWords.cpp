#include "EmojiWords.h"

#include <algorithm>
#include <array>

namespace mivela::data {
namespace {

// Function words: the emoji a keyword match gives them shows nothing they
// say. Sorted for the lookup.
constexpr auto kFunctionWords = std::to_array<std::string_view>({
    // Pronouns and demonstratives.
    "我", "你", "他", "她", "它", "这", "那", "哪", "我们", "你们", "他们", "她们", "它们", "咱们", "大家", "自己", "这里", "那里", "哪里",
    "这边", "那边", "这个", "那个", "哪个", "这些", "那些", "这样", "那样",
    // Interrogatives.
    "怎样", "怎么", "怎么样", "为什么", "为何", "为啥", "什么",
    // Numerals and counted words.
    "一", "二", "三", "四", "五", "六", "七", "八", "九", "十", "零", "〇", "一个", "两个", "一点", "一点点",
    // Verbs of being and having, modal verbs and adverbs.
    "是", "有", "无", "不", "可", "得", "可以", "可能", "应该", "能够", "一定", "当然", "再次", "绝对", "马上",
    "随便", "已经", "不要", "算了", "等等", "基本",
    // Conjunctions and prepositions.
    "和", "与", "对", "比", "还是", "就是", "但是", "可是", "而且", "因为", "所以", "如果", "虽然", "然后",
    "通过", "不管",
    // Places and directions used as grammar.
    "上", "下", "前", "后", "左", "右", "东", "南", "西", "北", "上面", "下面", "左右", "向上", "向下",
    // Particles and interjections.
    "的", "了", "着", "过", "吗", "呢", "吧", "啊", "哦", "嗯", "哟", "哎", "唉", "哇", "诶", "噢", "额", "呃", "喔",
    "咦", "耶",
});

// Single characters whose usual sense in text is not the emoji's: 日 (a day)
// with the sun, 月 (a month) with a sign, 家 (home, family) with a nest,
// 米 (a metre) with a rice cracker, 头 with a wolf's head.
constexpr auto kOtherSenseCharacters = std::to_array<std::string_view>({
    "人", "大", "小", "好", "正", "请", "少", "行", "靠", "除", "乘", "量", "合", "差", "老", "号", "儿", "站", "打",
    "拿", "指", "玩", "倒", "条", "道", "光", "面", "风", "轻", "网", "须", "表", "抓", "飞", "推", "油", "户", "病",
    "刀", "投", "切", "毛", "兵", "结", "河", "湖", "误", "根", "灯", "圈", "母", "肾", "角", "烤", "布", "滚", "营",
    "営", "雪", "割", "青", "熟", "乖", "傻", "萌", "胡", "托", "闪", "凉", "阳", "柱", "灰", "银", "白", "黑", "沙",
    "申", "蠢", "闷", "屁", "麦", "钾", "旺", "熏", "篮", "企", "蝉", "撮", "砰", "豸", "猥", "泠", "㖿", "日", "月",
    "水", "米", "家", "头", "派", "稍", "难", "跳", "顶", "憨", "犟",
});

template <std::size_t N>
constexpr std::array<std::string_view, N> sorted(std::array<std::string_view, N> words) {
  std::sort(words.begin(), words.end());
  return words;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::binary_search(words.begin(), words.end(), word);
}

}  // namespace

bool offersEmoji(std::string_view word) {
  static constexpr auto kFunction = sorted(kFunctionWords);
  static constexpr auto kOtherSense = sorted(kOtherSenseCharacters);
  return !contains(kFunction, word) && !contains(kOtherSense, word);
}

bool offersSymbol(std::string_view word, std::string_view symbol) {
  // The first scalar of the symbol, from its UTF-8 lead byte: pictographs
  // start at U+1F000 (four bytes, lead F0 9F).
  const bool isPictograph = symbol.size() >= 4 && static_cast<unsigned char>(symbol[0]) == 0xF0 &&
                            static_cast<unsigned char>(symbol[1]) == 0x9F;
  return !isPictograph || offersEmoji(word);
}

}  // namespace mivela::data
