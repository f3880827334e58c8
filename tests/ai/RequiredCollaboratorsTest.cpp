// The AI services are made with their collaborators: one left out is refused
// when the service is made, never replaced by a process-wide one.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mivela/ai/AIExpressionManager.h"
#include "mivela/ai/CustomAPIManager.h"
#include "mivela/ai/CustomTranslationManager.h"
#include "mivela/ai/LocalLLMManager.h"
#include "mivela/ai/LocalLLMModelStore.h"
#include "mivela/ai/TranslationServiceViewModel.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/MainQueue.h"
#include "mivela/platform/UserDefaults.h"
#include "support/TempDir.h"

namespace mivela {
namespace {

TEST(RequiredCollaborators, AServiceMadeWithoutOneOfItsCollaboratorsIsRefused) {
  test::TempDir dir;
  const auto defaults = UserDefaults::inMemory();
  MainQueue mainQueue;
  HttpClient http{mainQueue};
  const auto folder = dir / "LLMModels";
  // These three are enough for create() to succeed. The case for the local model's main queue
  // passes the same set without mainQueue, so its throw can only come from the queue.
  const auto local =
      LocalLLMManager::create({.sharedDefaults = defaults, .modelDirectory = folder, .mainQueue = &mainQueue});
  // make is a function so that the service is built inside EXPECT_THROW; built in the table, the
  // first throw would end the test before any check.
  struct Case {
    std::string missing;
    std::function<void()> make;
  };
  // The lambdas capture by reference, so the services and folder above must outlive the table, as
  // they do within this test.
  const std::vector<Case> cases = {
      {"the chat client's voice instruction",
       [&] { CustomAPIManager chat({.http = &http, .mainQueue = &mainQueue, .sharedDefaults = defaults}); }},
      {"the chat client's defaults",
       [&] {
         CustomAPIManager chat({.http = &http, .mainQueue = &mainQueue, .voicePrompt = [] { return std::string(); }});
       }},
      {"the translation client's failure report",
       [&] { CustomTranslationManager cloud({.http = &http, .mainQueue = &mainQueue}); }},
      {"the system translation's failure report",
       [&] {
         TranslationServiceViewModel::create(
             {.mainQueue = &mainQueue, .engine = std::make_shared<LocalModelTranslationEngine>(defaults, local)});
       }},
      {"the expression client's local model",
       [&] {
         AIExpressionManager expressions({.sharedDefaults = defaults, .httpClient = &http, .mainQueue = &mainQueue});
       }},
      {"the local model's main queue",
       [&] { LocalLLMManager::create({.sharedDefaults = defaults, .modelDirectory = folder}); }},
      {"the model store's unload",
       [&] {
         // announceSettingsChanged gets a function that does nothing, so it counts as given and
         // the unload stays the one left out.
         LocalLLMModelStore::create({.modelDirectory = folder,
                                     .sharedDefaults = defaults,
                                     .http = &http,
                                     .mainQueue = &mainQueue,
                                     .announceSettingsChanged = [] {}});
       }},
  };
  // Each entry is named in the failure message, and EXPECT_THROW lets the loop go on, so one run
  // reports all the cases that fail to refuse.
  for (const auto& [missing, make] : cases) EXPECT_THROW(make(), std::invalid_argument) << "without " << missing;
}

}  // namespace
}  // namespace mivela
