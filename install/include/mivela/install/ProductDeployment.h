#pragma once
// Where the about page's links lead: the product's page (shared, and with
// "action=write-review" rated), its privacy-policy page, the support e-mail
// address, the maker's further applications and the public pages of the
// acknowledged projects. A release's build writes them into the host
// bundle's "Contents/Resources/Deployment.json" next to the update values;
// a value the build leaves out is empty and its link does nothing. A plain
// value; any thread.

#include <filesystem>
#include <string>
#include <vector>

namespace mivela {

struct ProductDeployment {
  // The path of the privacy-policy page on the maker's web site.
  static constexpr std::string_view kPrivacyPagePath = "/inputmethod_privacy_ios.html";

  struct Application {
    std::string name;
    // A picture file (SVG or PNG); empty: no icon.
    std::string icon;
    std::string url;
  };

  std::string productPage;
  std::string privacyPage;
  std::string supportAddress;
  std::string reviewPage;
  std::vector<Application> moreApplications;
  // The acknowledged projects' pages, in the about page's order.
  std::vector<std::string> acknowledgementPages;

  // The product page asking for a review: its address with the query
  // "action=write-review" (added to a query it already has); empty for an
  // empty page.
  static std::string reviewPageOf(const std::string& productPage);

  // Reads "productPage", "privacyPage", "supportAddress", "reviewPage" (the
  // product page's review form when absent), "moreApplications" (objects
  // with "name", "icon" and "url") and "acknowledgementPages" (texts); a
  // missing file, key or a value of another type leaves that field empty.
  static ProductDeployment read(const std::filesystem::path& file);
  static ProductDeployment ofBundle(const std::filesystem::path& bundle);
};

}  // namespace mivela
