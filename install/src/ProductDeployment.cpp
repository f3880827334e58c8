/*
 * Loads page addresses and lists from a JSON file in a bundle's resources, the same file that
 * UpdateDeployment reads. Reading doesn't report failure: a file that can't be opened or parsed
 * gives a default deployment, and a text that is missing or of another type becomes empty. The
 * review page is the one value derived from another when it is absent.
 */
#include "mivela/install/ProductDeployment.h"

#include <nlohmann/json.hpp>

#include <fstream>

#include "mivela/install/UpdateDeployment.h"

namespace mivela {
namespace {

std::string textOf(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::string ProductDeployment::reviewPageOf(const std::string& productPage) {
  if (productPage.empty()) return {};
  const auto fragment = productPage.find('#');
  // The query must come before the fragment, so the fragment is cut off here and put back last:
  // "p?x=1#top" becomes "p?x=1&action=write-review#top". Without a '#', substr takes the whole
  // text.
  std::string page = productPage.substr(0, fragment);
  page += page.find('?') == std::string::npos ? '?' : '&';
  page += "action=write-review";
  if (fragment != std::string::npos) page += productPage.substr(fragment);
  return page;
}

ProductDeployment ProductDeployment::read(const std::filesystem::path& file) {
  ProductDeployment deployment;
  std::ifstream in(file, std::ios::binary);
  if (!in) return deployment;
  // With exceptions off, malformed JSON gives a discarded value, which the object check below
  // turns away.
  const auto values = nlohmann::json::parse(in, nullptr, false);
  if (!values.is_object()) return deployment;
  deployment.productPage = textOf(values, "productPage");
  deployment.privacyPage = textOf(values, "privacyPage");
  deployment.supportAddress = textOf(values, "supportAddress");
  deployment.reviewPage = textOf(values, "reviewPage");
  if (deployment.reviewPage.empty()) deployment.reviewPage = reviewPageOf(deployment.productPage);
  if (const auto apps = values.find("moreApplications"); apps != values.end() && apps->is_array()) {
    for (const auto& app : *apps) {
      if (!app.is_object()) continue;
      deployment.moreApplications.push_back({textOf(app, "name"), textOf(app, "icon"), textOf(app, "url")});
    }
  }
  if (const auto pages = values.find("acknowledgementPages"); pages != values.end() && pages->is_array()) {
    // An entry that isn't a string keeps its place as an empty text, so later pages don't shift;
    // moreApplications drops its bad entries instead.
    for (const auto& page : *pages) deployment.acknowledgementPages.push_back(page.is_string() ? page.get<std::string>() : "");
  }
  return deployment;
}

ProductDeployment ProductDeployment::ofBundle(const std::filesystem::path& bundle) {
  return read(bundle / "Contents/Resources" / UpdateDeployment::kFileName);
}

}  // namespace mivela
