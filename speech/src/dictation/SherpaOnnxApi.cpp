/*
 * Finds the sherpa-onnx shared library, opens it at run time and fills a table of function
 * pointers from it. load() hands out a library only when it opened, has every function bound here
 * and reports the expected version; otherwise it returns null with a reason. shared() does this
 * once for the whole process and keeps the outcome.
 */
#include "SherpaOnnxApi.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "mivela/platform/Bundle.h"

namespace mivela::sherpa {

namespace fs = std::filesystem;

// The handle is null when dlopen failed. The function pointers must not be called once this has
// run.
Library::~Library() {
  if (handle_) dlclose(handle_);
}

std::string Library::libraryPath() {
  if (const char* path = std::getenv("MIVELA_SHERPA_ONNX_LIBRARY"); path && *path) return path;
  // The copy the program's bundle carries.
  const fs::path bundled = Bundle::main().contentsPath() / "Frameworks" / "libsherpa-onnx-c-api.so";
  if (std::error_code error; fs::exists(bundled, error)) return bundled.string();
#ifdef MIVELA_SHERPA_ONNX_LIBRARY_PATH
  return MIVELA_SHERPA_ONNX_LIBRARY_PATH;
#else
  // A bare name without a slash makes dlopen search the system's library paths.
  return "libsherpa-onnx-c-api.so";
#endif
}

std::unique_ptr<Library> Library::load(const std::string& path, std::string& error) {
  auto library = std::make_unique<Library>();
  // RTLD_NOW makes unresolved symbols fail here instead of at some later call; RTLD_LOCAL keeps
  // the library's symbols from serving other libraries.
  library->handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library->handle_) {
    const char* why = dlerror();
    error = "cannot load " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  bool complete = true;
  auto bind = [&](auto& function, const char* name) {
    // The cast takes its type from the member being filled, so the declaration in the header is
    // the only check on the signature.
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library->handle_, name));
    if (!function) {
      // Goes on to the remaining names, so with several missing the error names the last one.
      complete = false;
      error = path + " lacks " + name;
    }
  };
  bind(library->getVersionStr, "SherpaOnnxGetVersionStr");
  bind(library->createOfflineTts, "SherpaOnnxCreateOfflineTts");
  bind(library->destroyOfflineTts, "SherpaOnnxDestroyOfflineTts");
  bind(library->sampleRate, "SherpaOnnxOfflineTtsSampleRate");
  bind(library->numSpeakers, "SherpaOnnxOfflineTtsNumSpeakers");
  bind(library->generateWithConfig, "SherpaOnnxOfflineTtsGenerateWithConfig");
  bind(library->destroyGeneratedAudio, "SherpaOnnxDestroyOfflineTtsGeneratedAudio");
  bind(library->createOnlineRecognizer, "SherpaOnnxCreateOnlineRecognizer");
  bind(library->destroyOnlineRecognizer, "SherpaOnnxDestroyOnlineRecognizer");
  bind(library->createOnlineStream, "SherpaOnnxCreateOnlineStream");
  bind(library->createOnlineStreamWithHotwords, "SherpaOnnxCreateOnlineStreamWithHotwords");
  bind(library->destroyOnlineStream, "SherpaOnnxDestroyOnlineStream");
  bind(library->acceptWaveform, "SherpaOnnxOnlineStreamAcceptWaveform");
  bind(library->isOnlineStreamReady, "SherpaOnnxIsOnlineStreamReady");
  bind(library->decodeOnlineStream, "SherpaOnnxDecodeOnlineStream");
  bind(library->getOnlineStreamResult, "SherpaOnnxGetOnlineStreamResult");
  bind(library->destroyOnlineRecognizerResult, "SherpaOnnxDestroyOnlineRecognizerResult");
  bind(library->onlineStreamReset, "SherpaOnnxOnlineStreamReset");
  bind(library->onlineStreamInputFinished, "SherpaOnnxOnlineStreamInputFinished");
  bind(library->onlineStreamIsEndpoint, "SherpaOnnxOnlineStreamIsEndpoint");
  if (!complete) return nullptr;
  const char* version = library->getVersionStr();
  // The comparison is exact, as the struct layouts hold for one version only. Returning null drops
  // the unique_ptr, which closes the library again.
  if (!version || std::string_view(version) != kVersion) {
    error = path + " is sherpa-onnx " + (version ? version : "of no version") + ", not " + std::string(kVersion);
    return nullptr;
  }
  return library;
}

const Library* Library::shared(std::string* error) {
  static std::once_flag once;
  static std::unique_ptr<Library> library;
  static std::string loadError;
  // A failure is kept as well: later calls do not try again but return null with the same stored
  // reason.
  std::call_once(once, [] { library = load(libraryPath(), loadError); });
  if (!library && error) *error = loadError;
  return library.get();
}

}  // namespace mivela::sherpa
