#pragma once
// What the provider editors of the engine page work with. The program's
// composition root fills these with its shared instances, tests with their
// own; an editor refuses to be built without every member it needs, and
// the engine page opens the "not available yet" page for an editor whose
// services are incomplete. Main thread.

#include <filesystem>
#include <functional>
#include <memory>

namespace mivela {

class AudioOutput;
class CustomSpeechManager;
class CustomTTSManager;
class CustomTranslationManager;
class NotificationCenter;
class SpeechConfigStorage;
class TTSConfigStorage;
class TranslationConfigStorage;
class Workspace;

struct TranslationEditorServices {
  TranslationConfigStorage* storage = nullptr;
  CustomTranslationManager* translator = nullptr;
  // Receives "translationSettingsDidChange" after a save.
  NotificationCenter* center = nullptr;

  bool complete() const { return storage && translator && center; }
};

struct SpeechEditorServices {
  SpeechConfigStorage* storage = nullptr;
  CustomSpeechManager* recognizer = nullptr;
  // Receives "speechSettingsDidChange" after a save.
  NotificationCenter* center = nullptr;
  // Opens the providers' key pages.
  const Workspace* workspace = nullptr;
  // Where the test clip is written (a private file of its own); empty: the
  // system's temporary folder.
  std::filesystem::path temporaryFolder = {};

  bool complete() const { return storage && recognizer && center && workspace; }
};

struct TTSEditorServices {
  TTSConfigStorage* storage = nullptr;
  CustomTTSManager* synthesizer = nullptr;
  // Receives "ttsSettingsDidChange" after a save.
  NotificationCenter* center = nullptr;
  // The output the test's player plays through (the null output where there
  // is no sound device).
  std::function<std::shared_ptr<AudioOutput>()> audioOutput = nullptr;

  bool complete() const { return storage && synthesizer && center && audioOutput; }
};

}  // namespace mivela
