// Speech output as the controllers reach it through their shared context:
// the spoken translation of dictation follows the simultaneous-interpretation
// setting and the target language, Escape's stop reaches the speaker, and a
// context without speech stays silent.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mivela/engine/CandidateSpeaker.h"
#include "mivela/ime/IMEControllerContext.h"
#include "mivela/engine/AudioPlayerManager.h"
#include "mivela/engine/KeyViewModel.h"
#include "mivela/core/SharedUserDefaults.h"
#include "ime/ControllerFixture.h"
#include "support/ControllerEnvironment.h"

namespace mivela {
namespace {

class RecordingSpeaker final : public CandidateSpeaker {
 public:
  void speak(const std::string& text, const std::string& languageCode) override {
    // Joins text and language into one entry, such as "hello@en", so a single comparison covers
    // what was said, in which language and in what order relative to "stop".
    log.push_back(text + "@" + languageCode);
  }
  void stop() override { log.push_back("stop"); }
  std::vector<std::string> log;
};

// Needs only the context, so it takes the environment without the server, clients and controllers
// of ControllerFixture.
class ControllerSpeechTest : public ::testing::Test, protected test::ControllerEnvironment {
 protected:
  // Fills in just the services these tests reach; the others keep their defaults. A null speaker
  // is a valid argument and stands for a program without speech.
  std::shared_ptr<IMEControllerContext> makeContext(std::shared_ptr<CandidateSpeaker> speaker) {
    IMEControllerServices services;
    services.viewModel = model_;
    services.settings = &settings_;
    services.center = &center_;
    services.sharedDefaults = &sharedDefaults_;
    services.mainQueue = &main_;
    services.speaker = std::move(speaker);
    return std::make_shared<IMEControllerContext>(std::move(services));
  }

  SharedUserDefaults sharedDefaults_{defaults_, {.clock = clock_, .localeIdentifier = "en_US"}};
  // The empty table gives no candidates for any input: the model is here because the context takes
  // one, not to compose text.
  std::shared_ptr<KeyViewModel> model_ = KeyViewModel::create(
      {.defaults = defaults_,
       .mainQueue = &main_,
       .center = &center_,
       .queryService = std::make_shared<test::TableQueryService>(std::map<std::string, std::vector<std::string>>{})});
  // The test keeps its own share of the speaker, so the log can be read after the context was
  // given it.
  std::shared_ptr<RecordingSpeaker> speaker_ = std::make_shared<RecordingSpeaker>();
};

TEST_F(ControllerSpeechTest, DictationTranslationsAreSpokenOnlyWithSimultaneousInterpretation) {
  auto context = makeContext(speaker_);
  // Set explicitly, so the test does not depend on the setting's default.
  settings_.isSimultaneousInterpretationEnabled.set(false);
  context->speakDictationTranslation("hello");
  EXPECT_TRUE(speaker_->log.empty());

  settings_.isSimultaneousInterpretationEnabled.set(true);
  settings_.translationTargetLanguage.set("ja");
  context->speakDictationTranslation("こんにちは");
  context->stopSpeech();
  // The whole log is compared, so the "hello" withheld while the setting was off must not turn up
  // later. The "@ja" shows that the language comes from the setting changed after the context was
  // made.
  EXPECT_EQ(speaker_->log, (std::vector<std::string>{"こんにちは@ja", "stop"}));
}

TEST_F(ControllerSpeechTest, AContextWithoutSpeechIsSilentAndItsPlayerNeverPlays) {
  auto context = makeContext(nullptr);
  // Switched on so that the silence below can only come from the missing speaker, not from the
  // setting.
  settings_.isSimultaneousInterpretationEnabled.set(true);
  context->speakDictationTranslation("hello");
  context->stopSpeech();
  // Asks the player directly, past the dictation path, and expects it not to report playing even
  // straight after the request.
  context->audioPlayer().play("hello", std::nullopt, 0.5f);
  EXPECT_FALSE(context->audioPlayer().isPlaying.get());
}

}  // namespace
}  // namespace mivela
