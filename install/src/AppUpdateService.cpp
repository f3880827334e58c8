#include "mivela/install/AppUpdateService.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "UpdateURL.h"
#include "mivela/core/Localization.h"
#include "mivela/platform/HttpClient.h"
#include "mivela/platform/Log.h"
#include "mivela/platform/MainQueue.h"

namespace mivela {
namespace fs = std::filesystem;
namespace {

using json = nlohmann::json;
using UpdateError = AppUpdateService::UpdateError;

constexpr auto kCheckTimeout = std::chrono::seconds(15);

const Logger& logger() {
  static const Logger log("AppUpdateService");
  return log;
}

std::string fill(std::string format, const std::string& argument) {
  if (const auto slot = format.find("%@"); slot != std::string::npos) format.replace(slot, 2, argument);
  return format;
}

bool allDigits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> requiredText(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

}  // namespace

std::optional<AppUpdateService::Manifest> AppUpdateService::Manifest::decode(std::string_view text) {
  const auto object = json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  Manifest manifest;
  for (auto [key, field] : {std::pair{"shortVersion", &manifest.shortVersion},
                            std::pair{"buildVersion", &manifest.buildVersion},
                            std::pair{"downloadURL", &manifest.downloadURL}, std::pair{"sha256", &manifest.sha256}}) {
    auto value = requiredText(object, key);
    if (!value) return std::nullopt;
    *field = std::move(*value);
  }
  if (!UpdateURL::parse(manifest.downloadURL)) return std::nullopt;
  for (auto [key, field] : {std::pair{"releaseNotes", &manifest.releaseNotes},
                            std::pair{"minimumSystemVersion", &manifest.minimumSystemVersion}}) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) continue;
    if (!found->is_string()) return std::nullopt;
    *field = found->get<std::string>();
  }
  return manifest;
}

std::string AppUpdateService::UpdateError::localizedDescription() const {
  switch (kind) {
    case Kind::network: return fill(localizedString("Update_Err_Network"), text);
    case Kind::untrustedHost: return fill(localizedString("Update_Err_Host"), text);
    case Kind::signatureInvalid: return fill(localizedString("Update_Err_Signature"), text);
    case Kind::unzipFailed: return fill(localizedString("Update_Err_Unzip"), text);
    case Kind::replaceFailed: return fill(localizedString("Update_Err_Replace"), text);
    case Kind::systemTooOld: return fill(localizedString("Update_Err_System"), text);
    case Kind::badManifest: return localizedString("Update_Err_Manifest");
    case Kind::hashMismatch: return localizedString("Update_Err_Hash");
  }
  return text;
}

AppUpdateService::AppUpdateService(HttpClient& http, MainQueue& mainQueue, UpdateDeployment deployment,
                                   fs::path runningBundle, Options options)
    : http_(http),
      mainQueue_(mainQueue),
      deployment_(std::move(deployment)),
      runningBundle_(std::move(runningBundle)),
      loadedBundle_(runningBundle_),
      system_(options.system ? std::move(*options.system) : SystemInfo::current()),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

AppUpdateService::AppUpdateService(HttpClient& http, MainQueue& mainQueue, UpdateDeployment deployment,
                                   fs::path runningBundle)
    : AppUpdateService(http, mainQueue, std::move(deployment), std::move(runningBundle), Options{}) {}

AppUpdateService::~AppUpdateService() { *alive_ = false; }

void AppUpdateService::checkForUpdate(CheckCompletion completion) {
  if (!deployment_.isConfigured()) {
    mainQueue_.post([completion = std::move(completion)] {
      completion(UpdateError{.kind = UpdateError::Kind::network, .text = "updates are not configured for this build"});
    });
    return;
  }
  HttpRequest request{.url = "https://" + deployment_.updateHost + std::string(kManifestPath),
                      .timeout = kCheckTimeout,
                      .httpsOnly = true};
  http_.send(std::move(request), [this, alive = alive_, completion = std::move(completion)](HttpResult result) {
    if (!*alive) return;
    if (!result.ok() && result.error->kind != HttpError::Kind::httpStatus) {
      logger().notice("the update check failed: " + result.error->message);
      completion(UpdateError{.kind = UpdateError::Kind::network, .text = result.error->message});
      return;
    }
    if (result.response.status != 200) {
      completion(UpdateError{.kind = UpdateError::Kind::network, .text = "HTTP " + std::to_string(result.response.status)});
      return;
    }
    const auto manifest = Manifest::decode(result.response.body);
    if (!manifest) {
      completion(UpdateError{.kind = UpdateError::Kind::badManifest});
      return;
    }
    completion(evaluate(*manifest));
  });
}

std::optional<UpdateError> AppUpdateService::vetDownloadURL(std::string_view text) const {
  const auto url = UpdateURL::parse(text);
  const std::optional<std::string> host = url ? url->host : std::nullopt;
  const std::string& domain = deployment_.trustedDomain;
  if (!host || domain.empty() || (*host != domain && !host->ends_with("." + domain))) {
    return UpdateError{.kind = UpdateError::Kind::untrustedHost, .text = host.value_or("?")};
  }
  if (url->scheme != "https") return UpdateError{.kind = UpdateError::Kind::untrustedHost, .text = *host};
  return std::nullopt;
}

AppUpdateService::CheckResult AppUpdateService::evaluate(const Manifest& manifest) const {
  if (auto untrusted = vetDownloadURL(manifest.downloadURL)) return *untrusted;
  if (manifest.minimumSystemVersion && !isSystemVersionSupported(*manifest.minimumSystemVersion)) {
    return UpdateError{.kind = UpdateError::Kind::systemTooOld, .text = *manifest.minimumSystemVersion};
  }
  const std::string running = bundleInfoString(kShortVersionKey).value_or("0");
  if (isNewerVersion(manifest.shortVersion, running)) return std::optional<Manifest>(manifest);
  if (manifest.shortVersion != bundleInfoString(kShortVersionKey).value_or("0")) return std::optional<Manifest>();
  const std::string runningBuild = bundleInfoString(kBuildVersionKey).value_or("0");
  if (isNewerBuild(manifest.buildVersion, runningBuild)) return std::optional<Manifest>(manifest);
  return std::optional<Manifest>();
}

std::optional<std::string> AppUpdateService::bundleInfoString(std::string_view key) const {
  std::ifstream in(runningBundle_ / "Contents/Info.json", std::ios::binary);
  if (in) {
    const auto info = json::parse(in, nullptr, false);
    if (info.is_object()) {
      const auto found = info.find(key);
      if (found != info.end() && found->is_string()) return found->get<std::string>();
    }
  }
  return loadedBundle_.infoString(key);
}

bool AppUpdateService::isSystemVersionSupported(std::string_view dotted) const {
  return system_.isOperatingSystemAtLeast(SystemInfo::versionFromText(dotted));
}

bool AppUpdateService::isNewerVersion(std::string_view candidate, std::string_view current) {
  const auto newer = SystemInfo::versionNumbers(candidate);
  const auto old = SystemInfo::versionNumbers(current);
  for (std::size_t i = 0; i < std::max(newer.size(), old.size()); ++i) {
    const std::int64_t a = i < newer.size() ? newer[i] : 0;
    const std::int64_t b = i < old.size() ? old[i] : 0;
    if (a != b) return a > b;
  }
  return false;
}

bool AppUpdateService::isNewerBuild(std::string_view candidate, std::string_view current) {
  if (allDigits(candidate) && allDigits(current)) {
    const auto significant = [](std::string_view digits) {
      const auto first = digits.find_first_not_of('0');
      return first == std::string_view::npos ? std::string_view() : digits.substr(first);
    };
    const auto a = significant(candidate);
    const auto b = significant(current);
    if (a.size() != b.size()) return a.size() > b.size();
    return a > b;
  }
  return current < candidate;
}

}  // namespace mivela
