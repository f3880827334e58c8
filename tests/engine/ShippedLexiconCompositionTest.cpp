// Whole sentences typed against the lexicon that the build generated, with
// the composition stage installed in the query service, the real syllable
// segmenter and the shipped syllable list; with fuzzy pinyin rules on, the
// readings as typed lead and sentences use the fuzzy readings.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "QueryServiceTestSupport.h"
#include "GivenNameModel.h"
#include "LexiconCompositionStage.h"
#include "TechnicalWordWeights.h"
#include "mivela/pinyin/PinyinCorrectionEngine.h"
#include "mivela/pinyin/PinyinSegmentValidator.h"
#include "mivela/pinyin/PinyinValidator.h"
#include "mivela/platform/Bundle.h"
#include "pinyin/PinyinTestSupport.h"
#include "support/BuildLocations.h"

namespace mivela {
namespace {

const std::filesystem::path kResources = std::filesystem::path(MIVELA_BUILD_BUNDLE) / "Contents" / "Library" /
                                         "Input Methods" / "MivelaKeyboardMacOs.app" / "Contents" / "Resources";

class ShippedLexiconCompositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto database = kResources / "keyboard.db";
    // The build always generates the lexicon: a missing one is a failure.
    ASSERT_TRUE(std::filesystem::exists(database)) << "the build has not generated " << database;
    // The repository switches the file to write-ahead logging, so it reads
    // a copy and the bundle's file stays as shipped.
    const auto copy = dir / "keyboard.db";
    std::filesystem::copy_file(database, copy);
    repository = std::make_unique<PinyinRepository>(PinyinRepositoryOptions{
        .databasePath = [copy](bool) { return ResolvedDatabasePath{.path = copy.string(), .copied = false}; },
        .storedChineseOutputMode = [] { return std::optional<std::int64_t>(0); },
        .preferredLanguages = [] { return std::vector<std::string>{"zh-Hans-CN"}; },
        .connectInBackground = false,
    });
    syllables = std::make_shared<const PinyinValidator>(
        std::vector<Bundle>{Bundle(kResources.parent_path().parent_path())});
    ASSERT_TRUE(syllables->isLoaded());
    technicalWords = TechnicalWordWeights::load(kResources / "technical_words.json");
    ASSERT_NE(technicalWords, nullptr) << "the build generates technical_words.json with the lexicon";
    names = GivenNameModel::load(kResources / "given_names.json");
    ASSERT_NE(names, nullptr) << "the build generates given_names.json with the lexicon";
    makeService(nullptr);
  }

  // The service over a segmenter with `correction` (null: none).
  void makeService(std::shared_ptr<PinyinCorrectionEngine> correction) {
    service = LexiconInputQueryService::create(LexiconInputQueryServiceOptions{
        .repository = repository.get(),
        .segmenter = PinyinSegmentValidator::create(syllables, std::move(correction), nullptr, nullptr),
        .syllables = syllables,
        .stages = QueryStages{.composition =
                                  LexiconCompositionStage::create(*repository, syllables, technicalWords, names)},
        .runInBackground = [](std::function<void()>) {},
    });
    // As the settings snapshot of the composition model sets them by default.
    service->switches.isAutoSplitEnabled = true;
    service->switches.isEnglishLookupEnabled = true;
  }

  std::vector<std::string> query(const std::string& input) {
    service->resetSession();
    const auto readings = service->segment(input);
    const auto result =
        service->queryCandidates(input, readings, InputMode::chinesePreview, std::nullopt, std::nullopt);
    return query_test::textsOf(result.candidates);
  }

  // Each input's first candidate.
  void expectFirstCandidates(const std::vector<std::pair<std::string, std::string>>& cases) {
    for (const auto& [input, first] : cases) {
      SCOPED_TRACE(input);
      const auto candidates = query(input);
      ASSERT_FALSE(candidates.empty());
      EXPECT_EQ(candidates.front(), first);
    }
  }

  test::TempDir dir;
  std::unique_ptr<PinyinRepository> repository;
  std::shared_ptr<const PinyinValidator> syllables;
  std::shared_ptr<const TechnicalWordWeights> technicalWords;
  std::shared_ptr<const GivenNameModel> names;
  std::shared_ptr<LexiconInputQueryService> service;
};

TEST_F(ShippedLexiconCompositionTest, WholeSentencesComeFirst) {
  const struct {
    const char* input;
    const char* first;
  } cases[] = {
      {"woaibeijingtiananmen", "我爱北京天安门"},
      {"jintiantianqizhenhao", "今天天气真好"},
      {"womenyiqiqukanbaba", "我们一起去看爸爸"},
      {"xi|an", "西安"},
      // Context decides between words of one sound: 时 closing a clause
      // after a verb phrase (not 是), 以下 before a noun (not 一下).
      {"dangtahuijiashi", "当他回家时"},
      {"zaishiyongshi", "在使用时"},
      {"shuruyixiadaima", "输入以下代码"},
      {"zhixingyixiabuzhou", "执行以下步骤"},
      {"qingkanyixianeirong", "请看以下内容"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto candidates = query(c.input);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates.front(), c.first);
  }
}

TEST_F(ShippedLexiconCompositionTest, FuzzyReadingsFollowTheTypedOnesAndReachSentences) {
  const auto settings = std::make_shared<test::MemorySettings>();
  auto correction = PinyinCorrectionEngine::create(syllables, settings, nullptr);
  for (const char* rule : {"fuzzy_zh_z", "fuzzy_f_h", "fuzzy_hu_fu"}) settings->setBool(rule, true);
  correction->reloadSettings();
  makeService(correction);

  const auto before = [](const std::vector<std::string>& list, const std::string& a, const std::string& b) {
    const auto first = std::find(list.begin(), list.end(), a);
    return first != list.end() && std::find(list.begin(), first, b) == first;
  };
  // Both readings have words: the one typed comes first.
  const auto fuli = query("fuli");
  EXPECT_TRUE(before(fuli, "福利", "护理")) << testing::PrintToString(fuli);
  EXPECT_NE(std::find(fuli.begin(), fuli.end(), "护理"), fuli.end()) << "the fuzzy reading is still offered";
  const auto zhanghu = query("zhanghu");
  ASSERT_FALSE(zhanghu.empty());
  EXPECT_EQ(zhanghu.front(), "账户");
  // Only the fuzzy readings make sense: words and sentences come from them.
  for (const auto& [input, first] : std::vector<std::pair<std::string, std::string>>{
           {"zongguoren", "中国人"}, {"womenshizongguoren", "我们是中国人"}, {"zongguorenhenduo", "中国人很多"}}) {
    const auto found = query(input);
    ASSERT_FALSE(found.empty()) << input;
    EXPECT_EQ(found.front(), first) << input;
  }
}

// "yian" also reads as a mistyped "yuan" or "tian", but the letters as typed
// are the syllables yi and an: that reading comes first.
TEST_F(ShippedLexiconCompositionTest, ValidSyllablesAsTypedOutrankCorrectedReadings) {
  expectFirstCandidates({
      {"yianzhuang", "已安装"},
      {"yianzhuangdechengxu", "已安装的程序"},
  });
}

// A sentence of technical words reads as technical writing, where "ta" is
// mostly 它; an everyday sentence keeps 他. (这个函数返回一个整数 reads 证书:
// with the messages of programs, where certificates are common, both words
// weigh the most in technical writing, and 证书 is three times as frequent.)
TEST_F(ShippedLexiconCompositionTest, TechnicalAndEverydaySentencesEachReadTheirOwnWay) {
  expectFirstCandidates({
      {"tahuishanchuzhegewenjian", "它会删除这个文件"},
      {"batabaocundaocipanshang", "把它保存到磁盘上"},
      {"dakaiwenjianshichuxiancuowu", "打开文件时出现错误"},
      {"tashiwodehaopengyou", "他是我的好朋友"},
      {"tazuotianhuijiale", "他昨天回家了"},
  });
}

// A pair of technical writing weighs what the text says of the pair, not
// how rare its second word is in general text: 不会 is rare in the model's
// own counts (read 不 + 会), so 时不会 outweighed 是 after a noun; where 时
// is meant it stays. The text's pairs met once count too.
TEST_F(ShippedLexiconCompositionTest, TechnicalPairsWeighTheirAssociationInTheText) {
  expectFirstCandidates({
      {"mimashibuhuixianshide", "密码是不会显示的"},
      {"qidongshibuhuijianchagengxin", "启动时不会检查更新"},
      {"anzhuangshixuyaolianwang", "安装时需要联网"},
  });
}

// What follows the last character of a word as a word of its own (别惹,
// 点了) says less about what follows the whole word (特别热, not 特别惹); and
// of one text, a reading whose words begin elsewhere reads its context
// differently, so it is kept beside the other (他是 + 我的, not 她是).
TEST_F(ShippedLexiconCompositionTest, ContextInsideAWordCountsLess) {
  expectFirstCandidates({
      {"jintiantebiere", "今天特别热"},
      {"tashiwodehaopengyou", "他是我的好朋友"},
      {"zheshisonggeinide", "这是送给你的"},
      {"wozhuzaixuexiaofujin", "我住在学校附近"},
      {"womenhuanyitiaoluzou", "我们换一条路走"},
  });
}

// A syllable with many frequent characters (zhi): the one the context asks
// for is among the words the sentence search is offered.
TEST_F(ShippedLexiconCompositionTest, ContextReachesPastTheMostFrequentCharacters) {
  expectFirstCandidates({
      {"shuruyigezhi", "输入一个值"},
      {"fanhuitadezhi", "返回它的值"},
      {"meigebianliangdouyouyigezhi", "每个变量都有一个值"},
  });
}

// Everyday words that are no frequent successors of anything (伞, 空位,
// 月饼, 挂号) still take the model's word pairs, so the word the context
// calls for wins over a more frequent one of the same sound.
TEST_F(ShippedLexiconCompositionTest, LessFrequentWordsTakeTheirPairs) {
  expectFirstCandidates({
      {"nidaisanlema", "你带伞了吗"},
      {"qingwenyoukongweima", "请问有空位吗"},
      {"zhongqiujiechiyuebing", "中秋节吃月饼"},
      {"woyaoquyiyuanguahao", "我要去医院挂号"},
      {"woyaoyiwanniuroumian", "我要一碗牛肉面"},
      {"zhegezhuyibucuo", "这个主意不错"},
      {"zuotianxiawuxialeyichangdayu", "昨天下午下了一场大雨"},
      {"wojiaoxiaohong", "我叫小红"},
  });
}

// Everyday pairs that libime's pruned model backs off over (改到 下午, 拍得
// 真, 别忘 带) come from a second model of general writing.
TEST_F(ShippedLexiconCompositionTest, StrongPairsOfGeneralWritingFillTheModelsGaps) {
  expectFirstCandidates({
      {"huiyigaidaoxiawusandian", "会议改到下午三点"},
      {"zhezhangzhaopianpaidezhenhao", "这张照片拍得真好"},
      {"huzhaobiewangledai", "护照别忘了带"},
  });
}

// The model's trigrams after every word pair, not only after the most
// probable pairs (which are those of frequent words: 考的, 过的): 得 after a
// verb, 电 after 手机没 and 回复 after 收到请 win over more frequent
// homophones.
TEST_F(ShippedLexiconCompositionTest, TrigramsOfLessFrequentPairsDecide) {
  expectFirstCandidates({
      {"wodeshoujimeidianle", "我的手机没电了"},
      {"woshoujikuaimeidianle", "我手机快没电了"},
      {"shijianguodezhenkuai", "时间过得真快"},
      {"kongtiaokaidetaidile", "空调开得太低了"},
      {"laoshishuodedui", "老师说得对"},
      {"tahuahuadehenhao", "他画画得很好"},
      {"shoudaoqinghuifu", "收到请回复"},
      {"keyishichuanma", "可以试穿吗"},
      {"yinianyouguoqule", "一年又过去了"},
      {"chuntianlailehuadoukaile", "春天来了花都开了"},
  });
}

// The row of two words before a word says at most a little more than the
// row of the last one: 考的 -> 不错 no longer outweighs the pair that
// decides (考 -> 得) under the common cap. (新同事很快就来了 reads 新同时
// again since a mail program's messages count as technical writing, where
// 同时 is common.)
TEST_F(ShippedLexiconCompositionTest, TrigramsSayLittleMoreThanTheirPairs) {
  expectFirstCandidates({
      {"wokaoshikaodebucuo", "我考试考得不错"},
      {"womenkaoshikaodehencha", "我们考试考得很差"},
  });
}

// Words past the 40,000th of the model (澡, 防暑, 过站) have pairs of their
// own, and frequent words (个, 是) list more than their 3,000 likeliest
// successors, which the trigrams after them (洗个澡) are chosen from.
TEST_F(ShippedLexiconCompositionTest, LessCommonWordsAfterFrequentOnes) {
  expectFirstCandidates({
      {"woxianquxigezao", "我先去洗个澡"},
      {"zhuanjiatixingzhuyifangshu", "专家提醒注意防暑"},
      {"huijiaxianxigezao", "回家先洗个澡"},
      {"tianrezhuyifangshu", "天热注意防暑"},
      {"woxuyaoyigebangshou", "我需要一个帮手"},
      {"wozuoguozhanle", "我坐过站了"},
  });
}

// The messages, menus and settings of programs (the language packs of a web
// and a mail program and a compiler's messages, read as technical writing):
// 未 before a verb rather than 为, 附件 rather than 福建, 阻止 rather than
// 组织, 已 rather than 以, 泛型 rather than 反省, 异步 rather than 一步.
TEST_F(ShippedLexiconCompositionTest, InterfaceTextReadsAsTechnicalWriting) {
  expectFirstCandidates({
      {"bunengjiangzifuchuanfugeishuzi", "不能将字符串赋给数字"},
      {"fanxingcanshudeyueshu", "泛型参数的约束"},
      {"mingmingkongjianzhongbunengyoudaorushengming", "命名空间中不能有导入声明"},
      {"yibuhanshubixufanhuichengnuo", "异步函数必须返回承诺"},
      {"fangwenqibunengshengmingleixingcanshu", "访问器不能声明类型参数"},
      {"fujianguoda", "附件过大"},
      {"zhuanfaweifujian", "转发为附件"},
      {"zuzhitanchushichuangkou", "阻止弹出式窗口"},
      {"weiyasuodewenjian", "未压缩的文件"},
      {"weizhidingmubiaowenjianjia", "未指定目标文件夹"},
      {"zhanghushezhiyibaocun", "账户设置已保存"},
      {"mimayifuzhidaojiantieban", "密码已复制到剪贴板"},
      {"qingchushinindeshenfenzheng", "请出示您的身份证"},
  });
}

// The typed text begins a sentence: a first word that seldom opens a clause
// of general writing (和, which mostly joins what stands before it) loses to
// one of its sound (何 of a surname), and one that often opens one (这, 我)
// wins over a rarer word of its sound.
TEST_F(ShippedLexiconCompositionTest, SentencesBeginWithWordsThatOpenClauses) {
  expectFirstCandidates({
      {"helilizuotianshengbingle", "何丽丽昨天生病了"},
      {"zhezhoutianqihenleng", "这周天气很冷"},
      {"woxiangdingyizhangqubeijingdejipiao", "我想订一张去北京的机票"},
  });
}

// The typed text ends where a sentence ends: its last word is weighed by
// how often sentences end with it (时, 呢, 吗 often; 把, 这, 添加 hardly ever).
TEST_F(ShippedLexiconCompositionTest, SentencesEndWithWordsThatEndSentences) {
  expectFirstCandidates({
      {"nijuedingba", "你决定吧"},
      {"jidanduoshaoqianyijin", "鸡蛋多少钱一斤"},
      {"duanwujiefangsantianjia", "端午节放三天假"},
      {"womenmingtianjidianjian", "我们明天几点见"},
      {"xueshengmenzaicaochangshangpaobu", "学生们在操场上跑步"},
      // Ends of talk that manuals seldom write, known from general writing.
      {"woxiageyuehuanni", "我下个月还你"},
      {"qingwenditiezhanzainali", "请问地铁站在哪里"},
  });
}

// Common names of frequent surnames come out as names, in context and alone,
// also those the lexicon holds as words (周杰 before 周洁); words that read
// like names stay words. What follows a name reads as what follows a person
// (李娜是我, not 那是我), also where a lexicon word of the name's sound is
// a famous person's name (赵雷, 萧红), and a name may end a sentence.
// (何丽丽 also reads as 和 and 李丽, a name some three hundred times as
// common: the start of a sentence decides, see
// SentencesBeginWithWordsThatOpenClauses.)
TEST_F(ShippedLexiconCompositionTest, CommonNamesComeOutAsNames) {
  expectFirstCandidates({
      {"zhangweimingshiwodetongshi", "张伟明是我的同事"},
      {"liuzhiqiangshiwobiaoge", "刘志强是我表哥"},
      {"nirenshiwangjianhuama", "你认识王建华吗"},
      {"wangxiuyingshiwodelinju", "王秀英是我的邻居"},
      {"wuminqingnichifan", "吴敏请你吃饭"},
      {"linxiaoyanhuitangangqin", "林小燕会弹钢琴"},
      {"sunlizaishanghaidushu", "孙丽在上海读书"},
      {"lijianguojinnianliushisuile", "李建国今年六十岁了"},
      {"gaowenjinggeiwofalexiaoxi", "高文静给我发了消息"},
      {"wojiaoxiaohong", "我叫小红"},
      {"zhangweiming", "张伟明"},
      {"linashiwodedaxuetongxue", "李娜是我的大学同学"},
      {"zhaoleizailouxiadengni", "赵磊在楼下等你"},
      {"xiaohongdemamashiyisheng", "小红的妈妈是医生"},
      {"zhanglihuashitamama", "张丽华是他妈妈"},
      {"wojiaoliming", "我叫李明"},
      // Names the lexicon holds as words of their own.
      {"zhoujiejintianmeilaishangban", "周杰今天没来上班"},
      {"wojiaozhoujie", "我叫周杰"},
      {"zhuhongshiwodetongzhuo", "朱红是我的同桌"},
      {"wojiaowangfang", "我叫王芳"},
      {"yangfangeinidadianhuale", "杨帆给你打电话了"},
  });
}

TEST_F(ShippedLexiconCompositionTest, WordsThatReadLikeNamesStayWords) {
  expectFirstCandidates({
      {"zhangkai", "张开"},
      {"zhangkaishuangshou", "张开双手"},
      {"wangguo", "王国"},
      {"tahengaoxing", "他很高兴"},
      {"womenmashangzou", "我们马上走"},
      {"haiziyijingzhangdale", "孩子已经长大了"},
      {"huanghe", "黄河"},
      {"lishi", "历史"},
  });
}

}  // namespace
}  // namespace mivela
