#pragma once
// Reading a model the engine keeps in a JSON resource of the bundle (the
// technical word weights, the name model): the file read whole and handed to
// the model's parser, and what went wrong logged with what the engine does
// without it.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "mivela/platform/Bundle.h"
#include "mivela/platform/Log.h"

namespace mivela::bundled_json {

// Model::parse of the file's text; null, and the reason logged as `what` is
// missing followed by `without`, when it cannot be read or parsed.
template <typename Model>
std::shared_ptr<const Model> load(const std::filesystem::path& file, const Logger& log, std::string_view what,
                                  std::string_view without) {
  std::ifstream in(file, std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    log.error("cannot read " + file.string() + "; " + std::string(without));
    return nullptr;
  }
  auto model = Model::parse(contents);
  if (!model) {
    log.error(file.string() + " holds no " + std::string(what) + "; " + std::string(without));
    return nullptr;
  }
  return std::make_shared<const Model>(std::move(*model));
}

// The same for the main bundle's resource `Model::kResource`.json.
template <typename Model>
std::shared_ptr<const Model> fromMainBundle(const Logger& log, std::string_view what, std::string_view without) {
  const auto file = Bundle::main().pathForResource(Model::kResource, "json");
  if (!file) {
    log.error(std::string(Model::kResource) + ".json is missing from the bundle; " + std::string(without));
    return nullptr;
  }
  return load<Model>(*file, log, what, without);
}

}  // namespace mivela::bundled_json
