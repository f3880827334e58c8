// mivela-bundle-seal: seals a program bundle with an Ed25519 private key, or
// verifies a seal against a public key and an exact signer id.
//
//   mivela-bundle-seal sign --key <private.pem> --signer <id> <bundle>
//   mivela-bundle-seal verify --public-key <public.pem> --signer <id> <bundle>
//
// Exit status 0 only when the bundle was sealed, or its seal holds and was
// made by exactly that signer; otherwise the reason goes to stderr and the
// status is 1.

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mivela/install/BundleSeal.h"

namespace {

int usage() {
  std::cerr << "usage: mivela-bundle-seal sign --key <private.pem> --signer <id> <bundle>\n"
               "       mivela-bundle-seal verify --public-key <public.pem> --signer <id> <bundle>\n";
  return 1;
}

bool readFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  text = bytes.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (arguments.size() != 6) return usage();
  const std::string& command = arguments[0];
  const std::string keyOption = command == "sign" ? "--key" : "--public-key";
  if (command != "sign" && command != "verify") return usage();
  std::map<std::string, std::string> options;
  for (std::size_t i = 1; i + 1 < arguments.size(); i += 2) options[arguments[i]] = arguments[i + 1];
  if (!options.contains(keyOption) || !options.contains("--signer") || options.size() != 2) return usage();
  const std::string& bundle = arguments.back();
  const std::string& signer = options["--signer"];
  std::string key;
  if (!readFile(options[keyOption], key)) {
    std::cerr << "cannot read the key file\n";
    return 1;
  }
  if (command == "sign") {
    if (const auto failure = mivela::BundleSeal::seal(bundle, key, signer)) {
      std::cerr << *failure << "\n";
      return 1;
    }
    return 0;
  }
  const auto verification = mivela::BundleSeal::verify(bundle, key);
  if (const auto* failure = std::get_if<std::string>(&verification)) {
    std::cerr << *failure << "\n";
    return 1;
  }
  if (std::get<mivela::BundleSeal::Sealed>(verification).signerId != signer) {
    std::cerr << "unexpected signer identifier\n";
    return 1;
  }
  return 0;
}
