#pragma once
// Where the lexicon sync shares its records: a folder that another machine
// reaches when the user's own file-sync tool shares it (or a network
// folder both mount). The choice lives in the shared defaults, so both
// programs of a machine sync through the folder of the moment; a changed
// folder makes the next cycle a first one into it. Any thread.

#include <filesystem>
#include <functional>
#include <memory>

namespace mivela {

class CloudRecordStore;
class UserDefaults;

class LexiconSyncFolder {
 public:
  // The folder the shared defaults name, else the container's default
  // folder under the user's data folder.
  static std::filesystem::path current(const UserDefaults& defaults);
  // Makes `folder` (made absolute) the one both programs sync through from
  // their next cycle on.
  static void choose(UserDefaults& defaults, const std::filesystem::path& folder);
  // A record store over the folder of the moment, made anew when the folder
  // changes. `stateRoot`: where this device keeps its bookkeeping of each
  // folder (one sub-folder per folder); empty: the record store's own place.
  static std::function<std::shared_ptr<CloudRecordStore>()> recordStore(std::shared_ptr<UserDefaults> defaults,
                                                                          std::filesystem::path stateRoot = {});
};

}  // namespace mivela
